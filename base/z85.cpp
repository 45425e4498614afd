/*
 * Turns bytes into Z85 text and back, one group at a time. Both directions reject a wrong total
 * length first, so their loops can index a whole group without further bounds checks. The decoder
 * looks digits up in a table built at compile time from the encoder's own alphabet string, which
 * keeps the two in step.
 */
#include "base/z85.h"

#include <array>

namespace velorin::base {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

constexpr std::array<int, 256> make_decode_table() {
    std::array<int, 256> table{};
    // -1 marks bytes outside the alphabet; 0 is taken, being the digit of the character '0'.
    for (auto& v : table) v = -1;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
    return table;
}
constexpr auto kDecode = make_decode_table();

}  // namespace

Result<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() % 4 != 0)
        return fail(ErrorKind::InvalidInput, "Z85 input length must be a multiple of 4");
    std::string out;
    out.reserve(bytes.size() / 4 * 5);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                              (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
        char group[5];
        // Remainders come out least significant digit first, so the group is filled from its end:
        // the value 86 gives "00011".
        for (int k = 4; k >= 0; --k) {
            group[k] = kAlphabet[value % 85];
            value /= 85;
        }
        out.append(group, 5);
    }
    return out;
}

Result<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
    if (text.size() % 5 != 0)
        return fail(ErrorKind::InvalidInput, "Z85 text length must be a multiple of 5");
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 5 * 4);
    for (std::size_t i = 0; i < text.size(); i += 5) {
        // Five digits can reach 85^5 - 1 = 4437053124, more than 32 bits hold, so a 64-bit sum is
        // needed for the range check below to see the excess.
        std::uint64_t value = 0;
        for (std::size_t k = 0; k < 5; ++k) {
            int digit = kDecode[static_cast<unsigned char>(text[i + k])];
            if (digit < 0) return fail(ErrorKind::InvalidInput, "invalid Z85 character");
            value = value * 85 + static_cast<std::uint64_t>(digit);
        }
        if (value > 0xFFFFFFFFu) return fail(ErrorKind::InvalidInput, "Z85 group out of range");
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    return out;
}

}  // namespace velorin::base
