#include "base/percent_encoding.h"

#include <cstdint>

namespace velorin::base {
namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD


}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) {
    // C0 control percent-encode set: C0 controls and everything above U+007E.
    if (byte < 0x20 || byte > 0x7E)
        return true;
    switch (set) {
        case EncodeSet::C0Control:
            return false;
        case EncodeSet::Fragment:
            return byte == ' ' || byte == '"' || byte == '<' || byte == '>' || byte == '`';
        case EncodeSet::Query:
        case EncodeSet::SpecialQuery:
        case EncodeSet::Path:
        case EncodeSet::Userinfo:
        case EncodeSet::Component:
        case EncodeSet::FormUrlencoded:
            break;
    }
    // The sets from here on nest: each case adds its own bytes and falls back to the one before.
    if (byte == ' ' || byte == '"' || byte == '#' || byte == '<' || byte == '>')
        return true;
    if (set == EncodeSet::Query)
        return false;
    if (set == EncodeSet::SpecialQuery)
        return byte == '\'';
    // Path percent-encode set. The newest revision of the Standard also adds '^'; browsers and the
    // reference implementation we test against do not yet, and agreeing with them matters more.
    if (byte == '?' || byte == '`' || byte == '{' || byte == '}')
        return true;
    if (set == EncodeSet::Path)
        return false;
    // Userinfo percent-encode set.
    if (byte == '/' || byte == ':' || byte == ';' || byte == '=' || byte == '@' ||
        (byte >= '[' && byte <= '^') || byte == '|')
        return true;
    if (set == EncodeSet::Userinfo)
        return false;
    // Component percent-encode set.
    if ((byte >= '$' && byte <= '&') || byte == '+' || byte == ',')
        return true;
    if (set == EncodeSet::Component)
        return false;
    // application/x-www-form-urlencoded percent-encode set.
    return byte == '!' || (byte >= '\'' && byte <= ')') || byte == '~';
}

std::string percent_encode(std::string_view input, EncodeSet set) {
    std::string out;
    out.reserve(input.size());
    for (char ch : input) {
        const auto byte = static_cast<unsigned char>(ch);
        if (in_encode_set(byte, set)) {
            out += '%';
            out += kHexUpper[byte >> 4];
            out += kHexUpper[byte & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string percent_decode_bytes(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '%' && i + 2 < input.size()) {
            const int high = hex_digit_value(input[i + 1]);
            const int low = hex_digit_value(input[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += input[i];
    }
    return out;
}

std::string percent_decode_utf8_lossy(std::string_view input) {
    return utf8_lossy(percent_decode_bytes(input));
}

namespace {

// Length of the well-formed UTF-8 sequence at `pos`, or 0 when the bytes there start an invalid
// one. `*bad_length` then receives the length of the maximal subpart to replace (at least 1).
size_t utf8_sequence_length(std::string_view bytes, size_t pos, size_t* bad_length) {
    const auto lead = static_cast<unsigned char>(bytes[pos]);
    *bad_length = 1;
    if (lead < 0x80)
        return 1;
    size_t needed = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        if (lead == 0xE0)
            lower = 0xA0;
        if (lead == 0xED)
            upper = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        if (lead == 0xF0)
            lower = 0x90;
        if (lead == 0xF4)
            upper = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // Encoding Standard 8.1.1: a byte outside the expected range ends the invalid subpart and is
    // itself decoded afresh.
    for (size_t seen = 1; seen <= needed; ++seen) {
        if (pos + seen >= bytes.size()) {
            *bad_length = seen;
            return 0;
        }
        const auto byte = static_cast<unsigned char>(bytes[pos + seen]);
        if (byte < lower || byte > upper) {
            *bad_length = seen;
            return 0;
        }
        lower = 0x80;
        upper = 0xBF;
    }
    return needed + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    size_t bad = 0;
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = utf8_sequence_length(bytes, i, &bad);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t bad = 0;
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = utf8_sequence_length(bytes, i, &bad);
        if (length == 0) {
            out += kReplacement;
            i += bad;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace velorin::base
