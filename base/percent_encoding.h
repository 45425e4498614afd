// Percent-encoding and -decoding as the WHATWG URL Standard defines them (section 1.3,
// "Percent-encoded bytes"), plus the lossy UTF-8 decoding that goes with them.
#pragma once

#include <string>
#include <string_view>

namespace velorin::base {

// The percent-encode sets of the URL Standard, section 1.3. Each set contains the one before it
// in this list (except Fragment and Query, which both extend C0Control).
enum class EncodeSet {
    C0Control,       // C0 controls and every byte above 0x7E
    Fragment,        // C0Control + space " < > `
    Query,           // C0Control + space " # < >
    SpecialQuery,    // Query + '
    Path,            // Query + ? ` { }
    Userinfo,        // Path + / : ; = @ [ \ ] ^ |
    Component,       // Userinfo + $ % & + ,
    FormUrlencoded,  // Component + ! ' ( ) ~
};

// Whether `byte` is in `set`. Bytes 0x80..0xFF are in every set, so encoding UTF-8 byte by byte
// equals the Standard's "UTF-8 percent-encode" of each code point.
bool in_encode_set(unsigned char byte, EncodeSet set);

// Every byte of `input` that is in `set` becomes "%XX" (uppercase hex); the rest is copied.
std::string percent_encode(std::string_view input, EncodeSet set);

// "%XX" with two hex digits becomes that byte; a '%' not followed by two hex digits stays as it is.
std::string percent_decode_bytes(std::string_view input);

// Percent-decodes, then replaces invalid UTF-8 with U+FFFD.
std::string percent_decode_utf8_lossy(std::string_view input);

// Replaces each maximal invalid UTF-8 subsequence with U+FFFD, as the WHATWG Encoding Standard's
// UTF-8 decoder does (section 8.1.1), so the count of replacement characters matches browsers.
std::string utf8_lossy(std::string_view bytes);

// Whether `bytes` is well-formed UTF-8 (no surrogates, no overlongs, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The value of one hexadecimal digit of either case, or -1.
int hex_digit_value(char c);

}  // namespace velorin::base
