// Z85, the ZeroMQ Base-85 text encoding (ZeroMQ RFC 32): every 4-byte group, read big-endian,
// becomes 5 characters of an 85-character alphabet that is safe inside JSON and JavaScript strings.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velorin::base {

// The input length must be a multiple of 4.
Result<std::string> z85_encode(std::span<const std::uint8_t> bytes);
// The input length must be a multiple of 5 and use only the alphabet.
Result<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace velorin::base
