// Content sniffing: the media type of a resource guessed from its first bytes, for resources that
// arrive without one. The signatures follow the WHATWG MIME Sniffing Standard, section 7.1 ("rules
// for identifying an unknown MIME type", with the scriptable types allowed) and the pattern tables
// of section 6 it refers to, plus the font signatures of section 6.3.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace velorin::base {

inline constexpr std::string_view kTextPlain = "text/plain";
inline constexpr std::string_view kOctetStream = "application/octet-stream";

// The media type that the beginning of `bytes` announces. Bytes that match no signature give
// "text/plain" when they hold no binary data byte (WHATWG MIME Sniffing, section 3) and
// "application/octet-stream" otherwise; empty input is text.
std::string_view sniff_content_type(std::span<const std::uint8_t> bytes);

}  // namespace velorin::base
