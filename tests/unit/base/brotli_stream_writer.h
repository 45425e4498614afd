// Test helper: writes Brotli streams bit by bit (RFC 7932), for streams no encoder produces on
// request: metadata blocks, chosen block switches, chosen context maps, dictionary references,
// and malformed headers. Only simple prefix codes and uniform-length complex codes are supported.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/brotli_dictionary.h"

namespace velorin::base::testing {

class BrotliStreamWriter {
public:
    // Appends n bits of value, least significant first (RFC 7932 section 2).
    BrotliStreamWriter& bits(std::uint64_t value, unsigned n) {
        for (unsigned i = 0; i < n; ++i) {
            if (m_bit == 0) m_bytes.push_back(0);
            if ((value >> i) & 1) m_bytes.back() |= static_cast<std::uint8_t>(1u << m_bit);
            m_bit = (m_bit + 1) & 7;
        }
        return *this;
    }
    BrotliStreamWriter& pad(std::uint8_t fill = 0) {
        while (m_bit != 0) bits((fill >> m_bit) & 1, 1);
        return *this;
    }
    BrotliStreamWriter& raw(std::span<const std::uint8_t> data) {
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        return *this;
    }
    BrotliStreamWriter& raw(std::string_view text) {
        return raw(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    std::vector<std::uint8_t> bytes() const { return m_bytes; }

    // Section 9.1: WBITS for a window of 2^lgwin - 16 bytes, lgwin 10..24.
    BrotliStreamWriter& window(unsigned lgwin) {
        if (lgwin == 16) return bits(0, 1);
        if (lgwin >= 18) return bits(1, 1).bits(lgwin - 17, 3);
        if (lgwin == 17) return bits(1, 1).bits(0, 3).bits(0, 3);
        return bits(1, 1).bits(0, 3).bits(lgwin - 8, 3);
    }
    // Section 9.2 headers.
    BrotliStreamWriter& last_empty() { return bits(1, 1).bits(1, 1); }
    BrotliStreamWriter& metadata(std::span<const std::uint8_t> data, bool last = false) {
        bits(last ? 1 : 0, 1);
        if (last) bits(0, 1);
        bits(3, 2).bits(0, 1);  // MNIBBLES = 0, reserved bit
        if (data.empty()) return bits(0, 2).pad();
        const std::size_t n = data.size() - 1;
        const unsigned count = n < 256 ? 1 : n < 65536 ? 2 : 3;
        bits(count, 2).bits(n, 8 * count);
        return pad().raw(data);
    }
    // MLEN in the fewest nibbles (4, 5 or 6).
    BrotliStreamWriter& mlen(std::size_t length) {
        const std::size_t n = length - 1;
        const unsigned nibbles = n < (1u << 16) ? 4 : n < (1u << 20) ? 5 : 6;
        return bits(nibbles - 4, 2).bits(n, 4 * nibbles);
    }
    BrotliStreamWriter& uncompressed(std::span<const std::uint8_t> data) {
        return bits(0, 1).mlen(data.size()).bits(1, 1).pad().raw(data);
    }
    BrotliStreamWriter& uncompressed(std::string_view text) {
        return uncompressed(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    // ISLAST, (ISLASTEMPTY = 0), MNIBBLES/MLEN, (ISUNCOMPRESSED = 0) of a compressed meta-block.
    BrotliStreamWriter& compressed_header(std::size_t length, bool last) {
        bits(last ? 1 : 0, 1);
        if (last) bits(0, 1);
        mlen(length);
        if (!last) bits(0, 1);
        return *this;
    }
    // Section 9.2: values 1..256 of NBLTYPES, NTREES and the like.
    BrotliStreamWriter& var_count(unsigned count) {
        const unsigned value = count - 1;
        if (value == 0) return bits(0, 1);
        if (value == 1) return bits(1, 1).bits(0, 3);
        unsigned n = 1;
        while ((value >> (n + 1)) != 0) ++n;
        return bits(1, 1).bits(n, 3).bits(value - (1u << n), n);
    }

    // Section 3.4: a simple prefix code over the symbols in the order given (1 to 4 symbols).
    BrotliStreamWriter& simple_code(unsigned alphabet_size, std::vector<unsigned> symbols,
                                    bool tree_select = false) {
        unsigned width = 0;
        while ((1u << width) < alphabet_size) ++width;
        bits(1, 2).bits(symbols.size() - 1, 2);
        for (unsigned s : symbols) bits(s, width);
        if (symbols.size() == 4) bits(tree_select ? 1 : 0, 1);
        return *this;
    }
    // Writes symbol with the simple code above.
    BrotliStreamWriter& simple_symbol(std::vector<unsigned> symbols, unsigned symbol,
                                      bool tree_select = false) {
        static constexpr unsigned kLengths[5][4] = {
            {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 2, 0}, {2, 2, 2, 2}};
        std::vector<std::pair<unsigned, unsigned>> code;  // (length, symbol)
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            const unsigned length = symbols.size() == 4 && tree_select
                                        ? std::array<unsigned, 4>{1, 2, 3, 3}[i]
                                        : kLengths[symbols.size()][i];
            code.emplace_back(length, symbols[i]);
        }
        std::sort(code.begin(), code.end());
        return canonical(code, symbol);
    }
    // Section 3.5: a complex code in which each of the 2^length symbols has the given length
    // (one non-zero code length code, so the symbol lengths take no bits).
    BrotliStreamWriter& uniform_code(unsigned length) {
        static constexpr unsigned kOrder[18] = {1, 2, 3, 4, 0, 5, 17, 6, 16, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        bits(0, 2);  // HSKIP 0
        for (unsigned symbol : kOrder) {
            if (symbol == length) {
                bits(2, 2);  // code length code length 3 (any non-zero value works)
            } else {
                bits(0, 2);  // 0
            }
        }
        return *this;
    }
    BrotliStreamWriter& uniform_symbol(unsigned length, unsigned symbol) {
        for (unsigned i = length; i-- > 0;) bits((symbol >> i) & 1, 1);  // most significant first
        return *this;
    }

    // Section 5 for cells without an implicit distance: the command code for insert and copy
    // lengths of up to 5 and 9 (no extra bits).
    static unsigned command_code(unsigned insert, unsigned copy, bool last_distance) {
        const unsigned copy_code = copy - 2;
        return (last_distance ? 0 : 128) + (insert << 3) + copy_code;
    }

    // Section 4 with NPOSTFIX = NDIRECT = 0: the distance code and extra bits for distance >= 1.
    struct DistanceBits {
        unsigned code;
        unsigned extra_bits;
        std::uint32_t extra;
    };
    static DistanceBits distance_bits(std::uint32_t distance) {
        for (unsigned x = 0;; ++x) {
            const unsigned n = 1 + (x >> 1);
            const std::uint32_t offset = ((2u + (x & 1)) << n) - 4;
            if (distance - 1 < offset + (1u << n)) return {16 + x, n, distance - 1 - offset};
        }
    }

private:
    BrotliStreamWriter& canonical(const std::vector<std::pair<unsigned, unsigned>>& code,
                                  unsigned symbol) {
        unsigned value = 0;
        unsigned previous = code.front().first;
        for (const auto& [length, s] : code) {
            value <<= length - previous;
            previous = length;
            if (s == symbol) {
                for (unsigned i = length; i-- > 0;) bits((value >> i) & 1, 1);
                return *this;
            }
            ++value;
        }
        return *this;
    }

    std::vector<std::uint8_t> m_bytes;
    unsigned m_bit = 0;
};

// ---- hand-built streams used by the tests -------------------------------------------------------

struct HandBuiltStream {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string expected;
};

// The header of a compressed meta-block with one block type per category, NPOSTFIX = NDIRECT = 0,
// one literal tree and one distance tree, followed by the three simple codes given.
inline void write_plain_header(BrotliStreamWriter& w, std::vector<unsigned> literals,
                               std::vector<unsigned> commands, std::vector<unsigned> distances,
                               unsigned context_mode = 0) {
    w.var_count(1).var_count(1).var_count(1);  // NBLTYPESL, NBLTYPESI, NBLTYPESD
    w.bits(0, 2).bits(0, 4);                   // NPOSTFIX, NDIRECT
    w.bits(context_mode, 2);                   // CMODE of the one literal block type
    w.var_count(1).var_count(1);               // NTREESL, NTREESD
    w.simple_code(256, std::move(literals));
    w.simple_code(704, std::move(commands));
    w.simple_code(64, std::move(distances));
}

// Metadata blocks (also as the last meta-block) between uncompressed ones.
inline HandBuiltStream metadata_and_uncompressed_stream() {
    BrotliStreamWriter w;
    const std::string_view note = "metadata is skipped";
    w.window(16)
        .metadata(std::span(reinterpret_cast<const std::uint8_t*>(note.data()), note.size()))
        .uncompressed("Hello, ")
        .metadata({})
        .uncompressed("world")
        .metadata(std::vector<std::uint8_t>(300, 0xAB), /*last=*/true);
    return {"metadata_and_uncompressed", w.bytes(), "Hello, world"};
}

// Literal block switches with every kind of block type code (RFC 7932 section 6): code 1 (last
// type + 1, wrapping), code 0 (the type before last) and codes n + 2 (type n). Literal block type
// t uses tree t, whose only symbol is 'a' + t, and every block holds one literal.
inline HandBuiltStream literal_block_switch_stream() {
    const std::vector<unsigned> type_codes = {0, 1, 2, 4};
    const std::vector<unsigned> switches = {1, 1, 0, 4, 2, 0, 1};
    BrotliStreamWriter w;
    w.window(16).compressed_header(8, /*last=*/true);
    w.var_count(3).simple_code(5, type_codes).simple_code(26, {0}).bits(0, 2);  // first count 1
    w.var_count(1).var_count(1);
    w.bits(0, 2).bits(0, 4);
    w.bits(0, 2).bits(0, 2).bits(0, 2);  // CMODE x3
    // NTREESL = 3; the context map sends 64 zeros, 64 ones, 64 twos without RLE.
    w.var_count(3).bits(0, 1).simple_code(3, {0, 1, 2});
    for (unsigned type = 0; type < 3; ++type) {
        for (unsigned i = 0; i < 64; ++i) w.simple_symbol({0, 1, 2}, type);
    }
    w.bits(0, 1);  // no inverse move-to-front
    w.var_count(1);  // NTREESD
    for (unsigned type = 0; type < 3; ++type) w.simple_code(256, {'a' + type});
    w.simple_code(704, {BrotliStreamWriter::command_code(0, 2, true) + (7u << 3)});  // insert 8
    w.simple_code(64, {0});
    w.bits(0, 1);  // insert extra bit: 8 + 0
    for (unsigned code : switches) w.simple_symbol(type_codes, code).bits(0, 2);
    return {"literal_block_switch", w.pad().bytes(), "abcbcaca"};
}

// Insert-and-copy and distance block switches, a distance context map with two trees, and the
// distance ring (code 4: last distance - 1).
inline HandBuiltStream command_and_distance_switch_stream() {
    BrotliStreamWriter w;
    w.window(16).compressed_header(15, /*last=*/true);
    w.var_count(1);
    w.var_count(2).simple_code(4, {1}).simple_code(26, {0}).bits(0, 2);  // commands: toggle, count 1
    w.var_count(2).simple_code(4, {1}).simple_code(26, {0}).bits(0, 2);  // distances: same
    w.bits(0, 2).bits(0, 4).bits(0, 2);
    w.var_count(1);
    // NTREESD = 2: distance block type 0 uses tree 0, type 1 tree 1.
    w.var_count(2).bits(0, 1).simple_code(2, {0, 1});
    for (unsigned i = 0; i < 8; ++i) w.simple_symbol({0, 1}, i / 4);
    w.bits(0, 1);
    const std::vector<unsigned> literals = {'a', 'b', 'c', 'd'};
    w.simple_code(256, literals);
    w.simple_code(704, {BrotliStreamWriter::command_code(2, 3, false)});
    w.simple_code(704, {BrotliStreamWriter::command_code(1, 4, false)});
    w.simple_code(64, {16});  // distance 1 + one extra bit
    w.simple_code(64, {4});   // last distance - 1
    // "ab", then copy 3 at distance 2.
    w.simple_symbol(literals, 'a').simple_symbol(literals, 'b').bits(1, 1);
    // Switch both; "c", then copy 4 at distance 2 - 1.
    w.bits(0, 2).simple_symbol(literals, 'c').bits(0, 2);
    // Switch both back; "da", then copy 3 at distance 2.
    w.bits(0, 2).simple_symbol(literals, 'd').simple_symbol(literals, 'a').bits(0, 2).bits(1, 1);
    return {"command_and_distance_switch", w.pad().bytes(), "ababacccccdadad"};
}

// With a 1 KiB window (1008 usable bytes) and 1100 bytes already out, distance 1008 is a backward
// copy while distance 1009 is the first word of the static dictionary (RFC 7932 section 8).
inline HandBuiltStream window_stream(std::uint32_t distance, std::string expected_tail) {
    BrotliStreamWriter w;
    w.window(10).uncompressed(std::string(1100, 'z'));
    const auto d = BrotliStreamWriter::distance_bits(distance);
    w.compressed_header(4, /*last=*/true);
    write_plain_header(w, {'q'}, {BrotliStreamWriter::command_code(0, 4, false)}, {d.code});
    w.bits(d.extra, d.extra_bits);
    return {"window", w.pad().bytes(), std::string(1100, 'z') + expected_tail};
}

// blocks meta-blocks of 16 MiB each: one literal, then a copy of 2^24 - 1 bytes at distance 1.
inline std::vector<std::uint8_t> expanding_stream(unsigned blocks) {
    BrotliStreamWriter w;
    w.window(24);
    const unsigned command = 384 + (1u << 3) + 7;  // insert code 1, copy code 23 (section 5)
    for (unsigned i = 0; i < blocks; ++i) {
        w.compressed_header(std::size_t{1} << 24, i + 1 == blocks);
        write_plain_header(w, {'x'}, {command}, {16});
        w.bits((1u << 24) - 1 - 2118, 24);  // copy extra bits
        w.bits(0, 1);                       // distance 1
    }
    return w.pad().bytes();
}

inline std::vector<HandBuiltStream> hand_built_streams() {
    return {
        metadata_and_uncompressed_stream(),
        literal_block_switch_stream(),
        command_and_distance_switch_stream(),
        window_stream(1008, "zzzz"),
        window_stream(1009, std::string(reinterpret_cast<const char*>(kBrotliDictionary), 4)),
    };
}

// ---- known streams and malformed streams ------------------------------------------------------

struct KnownStream {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string text;
};

// Made with libbrotli at quality 11, 22-bit window.
inline const std::vector<KnownStream>& known_streams() {
    static const std::vector<KnownStream> streams = {
        {"empty", {0x06}, ""},
        {"one_byte", {0x0b, 0x00, 0x80, 0x41, 0x03}, "A"},
        {"repeats",
         {0x1b, 0x16, 0x00, 0xf8, 0x8d, 0x94, 0x6e, 0xde, 0x44, 0x55, 0x86, 0x96,
          0x6c, 0x20, 0x6f, 0x35, 0x48, 0x3c, 0x75, 0x40, 0x09, 0x89, 0x23},
         "hello hello hello world"},
        // 133 bytes of English in 57: mostly static dictionary words with transforms.
        {"dictionary",
         {0x1b, 0x84, 0x00, 0xa8, 0x8c, 0x94, 0x2e, 0xde, 0xa4, 0x9a, 0x0a, 0xcd, 0xed, 0x4d, 0x83,
          0xb8, 0x94, 0xd1, 0x71, 0xca, 0x81, 0x43, 0x6b, 0x6d, 0x29, 0x55, 0xa2, 0x97, 0x7b, 0xca,
          0x5a, 0x91, 0x54, 0x92, 0xc0, 0xf6, 0xfa, 0x8f, 0xf1, 0x03, 0xbe, 0xb3, 0x57, 0xfb, 0x18,
          0x50, 0x88, 0x14, 0x97, 0x82, 0x5d, 0xf4, 0xcf, 0xde, 0x47, 0x12, 0x58},
         "The information is available for the people of the world, and the government of the "
         "United States is not responsible for the content."},
    };
    return streams;
}

struct Malformed {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* message;
};

inline std::vector<Malformed> malformed_streams() {
    const std::vector<std::uint8_t>& hello = known_streams()[2].bytes;
    std::vector<std::uint8_t> trailing = hello;
    trailing.push_back(0);
    const auto d = BrotliStreamWriter::distance_bits(1 + (121u << 10));  // transform 121 of "time"
    BrotliStreamWriter bad_transform;
    bad_transform.window(16).compressed_header(4, true);
    write_plain_header(bad_transform, {'q'}, {BrotliStreamWriter::command_code(0, 4, false)}, {d.code});
    bad_transform.bits(d.extra, d.extra_bits).pad();
    BrotliStreamWriter short_word;  // dictionary words are 4 to 24 bytes long
    short_word.window(16).compressed_header(3, true);
    write_plain_header(short_word, {'q'}, {BrotliStreamWriter::command_code(0, 3, false)}, {16});
    short_word.bits(0, 1).pad();
    BrotliStreamWriter long_copy;  // copies 4 where the meta-block has 2 bytes left
    long_copy.window(16).uncompressed("ab").compressed_header(2, true);
    write_plain_header(long_copy, {'q'}, {BrotliStreamWriter::command_code(0, 4, false)}, {16});
    long_copy.bits(0, 1).pad();
    BrotliStreamWriter long_insert;  // inserts 5 literals into a 3-byte meta-block
    long_insert.window(16).compressed_header(3, true);
    write_plain_header(long_insert, {'q'}, {BrotliStreamWriter::command_code(5, 2, true)}, {0});
    long_insert.pad();
    BrotliStreamWriter big_symbol;  // 1000 is outside the 704-symbol insert-and-copy alphabet
    big_symbol.window(16).compressed_header(1, true);
    big_symbol.var_count(1).var_count(1).var_count(1).bits(0, 6).bits(0, 2).var_count(1).var_count(1);
    big_symbol.simple_code(256, {'q'}).simple_code(1024, {1000}).pad();
    BrotliStreamWriter twice;  // a simple code naming one symbol twice
    twice.window(16).compressed_header(1, true);
    twice.var_count(1).var_count(1).var_count(1).bits(0, 6).bits(0, 2).var_count(1).var_count(1);
    twice.simple_code(256, {'q', 'q'}).pad();

    return {
        {"empty input", {}, "brotli: truncated stream"},
        {"truncated", std::vector<std::uint8_t>(hello.begin(), hello.end() - 3),
         "brotli: truncated stream"},
        {"byte after the stream", trailing, "brotli: data after the last meta-block"},
        {"non-zero final padding", {0x86}, "brotli: non-zero padding bits"},
        {"large-window marker",
         BrotliStreamWriter().bits(1, 1).bits(0, 3).bits(1, 3).last_empty().pad().bytes(),
         "brotli: invalid window size"},
        {"reserved metadata bit",
         BrotliStreamWriter().window(16).bits(0, 1).bits(3, 2).bits(1, 1).bits(0, 2).pad().bytes(),
         "brotli: reserved bit set"},
        {"needless length nibble",
         BrotliStreamWriter().window(16).bits(0, 1).bits(1, 2).bits(5, 20).bits(1, 1).pad().bytes(),
         "brotli: invalid meta-block length"},
        {"needless metadata length byte",
         BrotliStreamWriter().window(16).bits(0, 1).bits(3, 2).bits(0, 1).bits(2, 2).bits(7, 16).pad().bytes(),
         "brotli: invalid meta-block length"},
        {"padding before stored bytes",
         BrotliStreamWriter().window(16).bits(0, 1).mlen(1).bits(1, 1).pad(0xFF).raw("x").last_empty().pad().bytes(),
         "brotli: non-zero padding bits"},
        {"stored bytes cut short",
         BrotliStreamWriter().window(16).bits(0, 1).mlen(10).bits(1, 1).pad().raw("12345").bytes(),
         "brotli: truncated stream"},
        {"symbol outside the alphabet", big_symbol.bytes(), "brotli: invalid prefix code"},
        {"repeated simple code symbol", twice.bytes(), "brotli: invalid prefix code"},
        {"copy past the meta-block", long_copy.bytes(), "brotli: command exceeds the meta-block"},
        {"insert past the meta-block", long_insert.bytes(), "brotli: command exceeds the meta-block"},
        {"unknown transform", bad_transform.bytes(), "brotli: invalid dictionary reference"},
        {"three-byte dictionary word", short_word.bytes(), "brotli: invalid dictionary reference"},
    };
}

}  // namespace velorin::base::testing
