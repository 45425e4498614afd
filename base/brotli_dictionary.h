// The static dictionary of RFC 7932 (Appendix A): 122,784 bytes of words grouped by length.
// The bytes are generated at build time from the host's libbrotli (tools/gen_brotli_dictionary.py)
// and are never kept in the repository.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velorin::base {

inline constexpr std::size_t kBrotliDictionarySize = 122784;

// Shortest and longest dictionary word (RFC 7932 section 8).
inline constexpr unsigned kBrotliMinWordLength = 4;
inline constexpr unsigned kBrotliMaxWordLength = 24;

// NDBITS of Appendix A: there are 2^bits words of each length 4..24 (entries 0..3 are unused).
inline constexpr std::array<std::uint8_t, 25> kBrotliWordBits = {
    0, 0, 0, 0, 10, 10, 11, 11, 10, 10, 10, 10, 10, 9, 9, 8, 7, 7, 8, 7, 7, 6, 6, 5, 5};

// DOFFSET of Appendix A: where the words of each length start.
inline constexpr std::array<std::uint32_t, 25> kBrotliWordOffsets = [] {
    std::array<std::uint32_t, 25> offsets{};
    std::uint32_t offset = 0;
    for (unsigned length = kBrotliMinWordLength; length <= kBrotliMaxWordLength; ++length) {
        offsets[length] = offset;
        offset += length << kBrotliWordBits[length];
    }
    return offsets;
}();

static_assert(kBrotliWordOffsets[kBrotliMaxWordLength] +
                      (kBrotliMaxWordLength << kBrotliWordBits[kBrotliMaxWordLength]) ==
                  kBrotliDictionarySize,
              "word table and dictionary size disagree");

// Defined in the generated brotli_dictionary_data.cpp.
extern const std::uint8_t kBrotliDictionary[kBrotliDictionarySize];

}  // namespace velorin::base
