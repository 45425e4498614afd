// RFC 7932 Brotli decoder over one complete input.
//
// Design: the whole output lives in one vector, so backward references index it directly and no
// ring buffer is needed; the window size only bounds the distance. Prefix codes are decoded from
// two-level lookup tables (8-bit root, second level up to 7 bits) fed by a 64-bit bit reader that
// refills with one unaligned load. The tables of a meta-block are built into one arena that later
// meta-blocks reuse, so decoding allocates nothing per symbol. Every read past the end of the input yields zero bits
// and is detected afterwards, which keeps the hot loops free of end-of-input branches.
#include "base/brotli_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "base/brotli_dictionary.h"

#if defined(__GNUC__)
#define VELORIN_BROTLI_INLINE inline __attribute__((always_inline))
#else
#define VELORIN_BROTLI_INLINE inline
#endif

namespace velorin::base {
namespace {

// Output bytes that the 16-byte copy loop may write past the end of the current meta-block.
constexpr std::size_t kSlack = 64;

enum class Fault : std::uint8_t {
    None,
    Truncated,
    WindowBits,
    Reserved,
    Length,
    Padding,
    PrefixCode,
    ContextMap,
    BlockOverrun,
    Distance,
    Dictionary,
    Trailing,
    Limit,
};

const char* fault_message(Fault fault) {
    switch (fault) {
        case Fault::None: break;
        case Fault::Truncated: return "brotli: truncated stream";
        case Fault::WindowBits: return "brotli: invalid window size";
        case Fault::Reserved: return "brotli: reserved bit set";
        case Fault::Length: return "brotli: invalid meta-block length";
        case Fault::Padding: return "brotli: non-zero padding bits";
        case Fault::PrefixCode: return "brotli: invalid prefix code";
        case Fault::ContextMap: return "brotli: invalid context map";
        case Fault::BlockOverrun: return "brotli: command exceeds the meta-block";
        case Fault::Distance: return "brotli: invalid distance";
        case Fault::Dictionary: return "brotli: invalid dictionary reference";
        case Fault::Trailing: return "brotli: data after the last meta-block";
        case Fault::Limit: return "brotli: decompressed size exceeds the limit";
    }
    return "brotli: invalid stream";
}

constexpr std::uint64_t low_mask(unsigned n) { return (std::uint64_t{1} << n) - 1; }

// ---- bit reader (RFC 7932 section 2: bits are read from the least significant end) ----------

class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size)
        : m_begin(data), m_next(data), m_end(data + size) {}

    // Afterwards at least 56 bits are buffered; past the end of the input they are zero bits.
    VELORIN_BROTLI_INLINE void refill() {
        if (m_end - m_next >= 8) [[likely]] {
            std::uint64_t word;
            std::memcpy(&word, m_next, 8);
            if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
            // Bits above m_count are always either zero or the true next bits of the input, so
            // OR-ing a whole word in is safe even where it overlaps bits loaded before.
            m_bits |= word << m_count;
            m_next += (63 - m_count) >> 3;
            m_count |= 56;
        } else {
            while (m_count <= 56) {
                if (m_next < m_end) {
                    m_bits |= std::uint64_t{*m_next++} << m_count;
                } else {
                    ++m_phantom;
                }
                m_count += 8;
            }
        }
    }
    VELORIN_BROTLI_INLINE void ensure(unsigned n) {
        if (m_count < n) refill();
    }
    VELORIN_BROTLI_INLINE std::uint64_t peek() const { return m_bits; }
    VELORIN_BROTLI_INLINE void drop(unsigned n) {
        m_bits >>= n;
        m_count -= n;
    }
    // n <= 32.
    VELORIN_BROTLI_INLINE std::uint32_t read(unsigned n) {
        ensure(n);
        const auto value = static_cast<std::uint32_t>(m_bits & low_mask(n));
        drop(n);
        return value;
    }
    // True once a bit beyond the end of the input has been consumed.
    VELORIN_BROTLI_INLINE bool overrun() const { return m_phantom * 8 > m_count; }

    // Consumes the bits up to the next byte boundary and returns them.
    std::uint32_t read_padding() { return read(m_count & 7); }
    // Input offset of the next unread byte; only meaningful on a byte boundary.
    std::size_t byte_position() const {
        return static_cast<std::size_t>(m_next - m_begin) + m_phantom - m_count / 8;
    }
    std::size_t size() const { return static_cast<std::size_t>(m_end - m_begin); }
    const std::uint8_t* data() const { return m_begin; }
    void seek(std::size_t position) {
        m_next = m_begin + position;
        m_bits = 0;
        m_count = 0;
        m_phantom = 0;
    }

private:
    const std::uint8_t* m_begin;
    const std::uint8_t* m_next;
    const std::uint8_t* m_end;
    std::uint64_t m_bits = 0;
    unsigned m_count = 0;
    std::size_t m_phantom = 0;  // zero bytes appended past the end
};

// ---- prefix code tables (RFC 7932 sections 3.1 to 3.5) ----------------------------------------

constexpr unsigned kRootBits = 8;
constexpr unsigned kMaxCodeLength = 15;
constexpr unsigned kMaxAlphabet = 704;

struct HuffmanEntry {
    std::uint16_t value;  // the symbol, or for a link the second-level table's offset
    std::uint8_t bits;    // code bits of the symbol; above kRootBits: a link to a second level
    std::uint8_t unused;  // keeps the entry one 32-bit store
};

// The used symbols of one prefix code with their code lengths, in increasing symbol order, and how
// many symbols have each length. Collected while the lengths are read, so building the table
// never walks the (mostly unused) rest of the alphabet.
struct CodeLengths {
    std::array<std::uint16_t, 16> count{};
    std::array<std::uint16_t, 704> symbol;
    std::array<std::uint8_t, 704> length;
    unsigned used = 0;

    void add(unsigned s, unsigned code_length) {
        symbol[used] = static_cast<std::uint16_t>(s);
        length[used] = static_cast<std::uint8_t>(code_length);
        ++used;
        ++count[code_length];
    }
};

// Decodes one symbol; the caller has made sure that kMaxCodeLength bits are buffered.
VELORIN_BROTLI_INLINE std::uint32_t decode_buffered(const HuffmanEntry* table, BitReader& br) {
    const auto bits = static_cast<std::uint32_t>(br.peek());
    HuffmanEntry entry = table[bits & 0xFF];
    if (entry.bits > kRootBits) [[unlikely]] {
        br.drop(kRootBits);
        entry = table[entry.value + ((bits >> kRootBits) & low_mask(entry.bits - kRootBits))];
    }
    br.drop(entry.bits);
    return entry.value;
}

VELORIN_BROTLI_INLINE std::uint32_t decode_symbol(const HuffmanEntry* table, BitReader& br) {
    br.ensure(kMaxCodeLength);
    const auto bits = static_cast<std::uint32_t>(br.peek());
    HuffmanEntry entry = table[bits & 0xFF];
    if (entry.bits > kRootBits) [[unlikely]] {
        br.drop(kRootBits);
        entry = table[entry.value + ((bits >> kRootBits) & low_mask(entry.bits - kRootBits))];
    }
    br.drop(entry.bits);
    return entry.value;
}

constexpr std::array<std::uint8_t, 256> kReversedBytes = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned reversed = 0;
        for (unsigned bit = 0; bit < 8; ++bit) reversed |= ((byte >> bit) & 1u) << (7 - bit);
        table[byte] = static_cast<std::uint8_t>(reversed);
    }
    return table;
}();

// The code read most significant bit first becomes an index into a table filled from the least
// significant end (RFC 7932 section 3.2 packs prefix codes starting with their first bit).
std::uint32_t reverse_bits(std::uint32_t code, unsigned length) {
    return ((std::uint32_t{kReversedBytes[code & 0xFF]} << 8) | kReversedBytes[(code >> 8) & 0xFF]) >>
           (16 - length);
}

// Storage for the prefix code tables of a meta-block. Entries are left uninitialised: every
// table built here is for a complete code, so each entry is written before it can be read.
class HuffmanArena {
public:
    void clear() { m_size = 0; }
    void truncate(std::uint32_t size) { m_size = size; }
    std::uint32_t size() const { return m_size; }
    const HuffmanEntry* data() const { return m_data.get(); }
    HuffmanEntry* data() { return m_data.get(); }
    void reserve(std::uint32_t capacity) {
        if (capacity > m_capacity) grow(capacity);
    }
    // Appends count entries and returns the offset of the first.
    std::uint32_t append(std::uint32_t count) {
        if (count > m_capacity - m_size) grow(std::max(m_capacity * 2, m_size + count));
        const std::uint32_t offset = m_size;
        m_size += count;
        return offset;
    }

private:
    void grow(std::uint32_t capacity) {
        std::unique_ptr<HuffmanEntry[]> grown(new HuffmanEntry[capacity]);
        if (m_size != 0) std::memcpy(grown.get(), m_data.get(), m_size * sizeof(HuffmanEntry));
        m_data = std::move(grown);
        m_capacity = capacity;
    }

    std::unique_ptr<HuffmanEntry[]> m_data;
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = 0;
};

// Appends the table of a complete canonical prefix code (RFC 7932 section 3.2: shorter codes
// first, equal lengths in symbol order) and returns its offset.
std::uint32_t build_table(HuffmanArena& arena, const CodeLengths& code) {
    // Counting sort of the used symbols by length; equal lengths keep their symbol order.
    std::array<std::uint16_t, 17> start{};
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
        start[length + 1] = static_cast<std::uint16_t>(start[length] + code.count[length]);
    }
    const unsigned count = start[kMaxCodeLength + 1];
    std::array<std::uint16_t, kMaxAlphabet> sorted;
    std::array<std::uint8_t, kMaxAlphabet> sorted_length;
    {
        std::array<std::uint16_t, 17> fill = start;
        for (unsigned i = 0; i < code.used; ++i) {
            const unsigned slot = fill[code.length[i]]++;
            sorted[slot] = code.symbol[i];
            sorted_length[slot] = code.length[i];
        }
    }
    std::array<std::uint16_t, kMaxAlphabet> codes;
    {
        std::uint32_t next = 0;
        unsigned previous = count ? sorted_length[0] : 0;
        for (unsigned i = 0; i < count; ++i) {
            next <<= sorted_length[i] - previous;
            previous = sorted_length[i];
            codes[i] = static_cast<std::uint16_t>(next++);
        }
    }

    // Longer codes sharing their first kRootBits bits go to one second-level table, sized for the
    // longest of them (the last, as lengths only grow).
    const auto prefix_of = [&](unsigned k) -> unsigned {
        return (codes[k] >> (sorted_length[k] - kRootBits)) & 0xFF;
    };
    struct Group {
        std::uint16_t first, end;
        std::uint8_t bits;
    };
    std::array<Group, 1u << kRootBits> groups;
    unsigned group_count = 0;
    std::uint32_t total = 1u << kRootBits;
    const unsigned short_end = start[kRootBits + 1];
    for (unsigned i = short_end; i < count;) {
        const unsigned prefix = prefix_of(i);
        unsigned end = i + 1;
        while (end < count && prefix_of(end) == prefix) ++end;
        const auto bits = static_cast<std::uint8_t>(sorted_length[end - 1] - kRootBits);
        groups[group_count++] = {static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(end), bits};
        total += 1u << bits;
        i = end;
    }

    const std::uint32_t base = arena.append(total);
    HuffmanEntry* const root = arena.data() + base;
    // Root level, one length at a time: the entries of all shorter codes repeat with the period
    // 2^(length - 1), so doubling the filled part replicates them, and the codes of this length
    // then land exactly in the slots no shorter code covers.
    for (unsigned length = 1, i = 0, filled = 1; length <= kRootBits; ++length) {
        std::memcpy(root + filled, root, filled * sizeof(HuffmanEntry));
        filled *= 2;
        for (; i < start[length + 1]; ++i) {
            root[reverse_bits(codes[i], length)] =
                HuffmanEntry{sorted[i], static_cast<std::uint8_t>(length), 0};
        }
    }
    std::uint32_t sub = 1u << kRootBits;
    for (unsigned g = 0; g < group_count; ++g) {
        const Group& group = groups[g];
        root[reverse_bits(prefix_of(group.first), kRootBits)] =
            HuffmanEntry{static_cast<std::uint16_t>(sub), static_cast<std::uint8_t>(kRootBits + group.bits), 0};
        for (unsigned i = group.first; i < group.end; ++i) {
            const unsigned length = sorted_length[i] - kRootBits;
            const HuffmanEntry entry{sorted[i], static_cast<std::uint8_t>(length), 0};
            for (std::uint32_t slot = reverse_bits(codes[i] & low_mask(length), length);
                 slot < (1u << group.bits); slot += 1u << length) {
                root[sub + slot] = entry;
            }
        }
        sub += 1u << group.bits;
    }
    return base;
}

// A code with one symbol takes no bits at all (RFC 7932 section 3.4, NSYM = 1).
std::uint32_t build_single(HuffmanArena& arena, unsigned symbol) {
    const std::uint32_t base = arena.append(1u << kRootBits);
    std::fill_n(arena.data() + base, 1u << kRootBits, HuffmanEntry{static_cast<std::uint16_t>(symbol), 0, 0});
    return base;
}

// The code length code has 18 symbols of at most 5 bits: a single 32-entry level suffices.
constexpr unsigned kCodeLengthBits = 5;
using CodeLengthTable = std::array<HuffmanEntry, 1u << kCodeLengthBits>;

void build_code_length_table(const std::array<std::uint8_t, 18>& lengths, unsigned nonzero,
                             CodeLengthTable& table) {
    if (nonzero == 1) {
        // One symbol: it takes no bits.
        const auto it = std::find_if(lengths.begin(), lengths.end(), [](std::uint8_t l) { return l != 0; });
        table.fill(HuffmanEntry{static_cast<std::uint16_t>(it - lengths.begin()), 0, 0});
        return;
    }
    std::uint32_t code = 0;
    for (unsigned length = 1; length <= kCodeLengthBits; ++length) {
        for (unsigned symbol = 0; symbol < 18; ++symbol) {
            if (lengths[symbol] != length) continue;
            const HuffmanEntry entry{static_cast<std::uint16_t>(symbol), static_cast<std::uint8_t>(length), 0};
            for (std::uint32_t slot = reverse_bits(code, length); slot < table.size(); slot += 1u << length) {
                table[slot] = entry;
            }
            ++code;
        }
        code <<= 1;
    }
}

// RFC 7932 section 3.5: order in which the code length code lengths are sent.
constexpr std::array<std::uint8_t, 18> kCodeLengthOrder = {1, 2,  3, 4, 0, 5, 17, 6,  16,
                                                           7, 8, 9, 10, 11, 12, 13, 14, 15};
// The fixed code for those lengths (symbols 0..5 with codes 00, 0111, 011, 10, 01, 1111 as the
// RFC writes them), indexed by the next four input bits.
constexpr std::array<std::uint8_t, 16> kCodeLengthCodeBits = {2, 2, 2, 3, 2, 2, 2, 4,
                                                               2, 2, 2, 3, 2, 2, 2, 4};
constexpr std::array<std::uint8_t, 16> kCodeLengthCodeValue = {0, 4, 3, 2, 0, 4, 3, 1,
                                                                0, 4, 3, 2, 0, 4, 3, 5};

// ---- length and distance tables (RFC 7932 sections 4, 5 and 6) --------------------------------

struct LengthCode {
    std::uint32_t base;
    std::uint8_t extra;
};

constexpr std::array<LengthCode, 24> kInsertLengths = {{
    {0, 0},   {1, 0},   {2, 0},    {3, 0},    {4, 0},    {5, 0},     {6, 1},     {8, 1},
    {10, 2},  {14, 2},  {18, 3},   {26, 3},   {34, 4},   {50, 4},    {66, 5},    {98, 5},
    {130, 6}, {194, 7}, {322, 8},  {578, 9},  {1090, 10}, {2114, 12}, {6210, 14}, {22594, 24},
}};

constexpr std::array<LengthCode, 24> kCopyLengths = {{
    {2, 0},   {3, 0},   {4, 0},    {5, 0},    {6, 0},     {7, 0},     {8, 0},     {9, 0},
    {10, 1},  {12, 1},  {14, 2},   {18, 2},   {22, 3},    {30, 3},    {38, 4},    {54, 4},
    {70, 5},  {102, 5}, {134, 6},  {198, 7},  {326, 8},   {582, 9},   {1094, 10}, {2118, 24},
}};

constexpr std::array<LengthCode, 26> kBlockCounts = {{
    {1, 2},    {5, 2},    {9, 2},    {13, 2},    {17, 3},    {25, 3},    {33, 3},
    {41, 3},   {49, 4},   {65, 4},   {81, 4},    {97, 4},    {113, 5},   {145, 5},
    {177, 5},  {209, 5},  {241, 6},  {305, 6},   {369, 7},   {497, 8},   {753, 9},
    {1265, 10}, {2289, 11}, {4337, 12}, {8433, 13}, {16625, 24},
}};

struct CommandCode {
    std::uint32_t insert_base;
    std::uint32_t copy_base;
    std::uint8_t insert_extra;
    std::uint8_t copy_extra;
    bool last_distance;  // implicit distance code 0
};

// Section 5: the insert-and-copy alphabet is 11 cells of 64 codes, each cell a pair of insert and
// copy length code ranges.
constexpr std::array<CommandCode, 704> kCommandCodes = [] {
    constexpr std::array<std::uint8_t, 11> insert_start = {0, 0, 0, 0, 8, 8, 0, 16, 8, 16, 16};
    constexpr std::array<std::uint8_t, 11> copy_start = {0, 8, 0, 8, 0, 8, 16, 0, 16, 8, 16};
    std::array<CommandCode, 704> table{};
    for (unsigned code = 0; code < 704; ++code) {
        const unsigned cell = code >> 6;
        const LengthCode insert = kInsertLengths[insert_start[cell] + ((code >> 3) & 7)];
        const LengthCode copy = kCopyLengths[copy_start[cell] + (code & 7)];
        table[code] = {insert.base, copy.base, insert.extra, copy.extra, code < 128};
    }
    return table;
}();

// Section 4: distance codes 0..15 reuse the ring of the last four distances.
constexpr std::array<std::uint8_t, 16> kShortCodeIndex = {0, 1, 2, 3, 0, 0, 0, 0,
                                                          0, 0, 1, 1, 1, 1, 1, 1};
constexpr std::array<std::int8_t, 16> kShortCodeDelta = {0, 0,  0, 0,  -1, 1,  -2, 2,
                                                         -3, 3, -1, 1, -2, 2, -3, 3};

// ---- literal context (RFC 7932 section 7.1) ---------------------------------------------------

// For each context mode two tables whose OR of [p1] and [p2] gives the context id.
struct ContextTables {
    std::array<std::array<std::uint8_t, 256>, 4> first;   // indexed by the last byte
    std::array<std::array<std::uint8_t, 256>, 4> second;  // indexed by the byte before it
};

constexpr std::array<std::uint8_t, 256> kUtf8Lut0 = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  4,  4,  0,  0,  4,  0,  0,   //
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   //
    8,  12, 16, 12, 12, 20, 12, 16, 24, 28, 12, 12, 32, 12, 36, 12,  //
    44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 32, 32, 24, 40, 28, 12,  //
    12, 48, 52, 52, 52, 48, 52, 52, 52, 48, 52, 52, 52, 52, 52, 48,  //
    52, 52, 52, 52, 52, 48, 52, 52, 52, 52, 52, 24, 12, 28, 12, 12,  //
    12, 56, 60, 60, 60, 56, 60, 60, 60, 56, 60, 60, 60, 60, 60, 56,  //
    60, 60, 60, 60, 60, 56, 60, 60, 60, 60, 60, 24, 12, 28, 12, 0,   //
    0,  1,  0,  1,  0,  1,  0,  1,  0,  1,  0,  1,  0,  1,  0,  1,   //
    0,  1,  0,  1,  0,  1,  0,  1,  0,  1,  0,  1,  0,  1,  0,  1,   //
    0,  1,  0,  1,  0,  1,  0,  1,  0,  1,  0,  1,  0,  1,  0,  1,   //
    0,  1,  0,  1,  0,  1,  0,  1,  0,  1,  0,  1,  0,  1,  0,  1,   //
    2,  3,  2,  3,  2,  3,  2,  3,  2,  3,  2,  3,  2,  3,  2,  3,   //
    2,  3,  2,  3,  2,  3,  2,  3,  2,  3,  2,  3,  2,  3,  2,  3,   //
    2,  3,  2,  3,  2,  3,  2,  3,  2,  3,  2,  3,  2,  3,  2,  3,   //
    2,  3,  2,  3,  2,  3,  2,  3,  2,  3,  2,  3,  2,  3,  2,  3,   //
};

constexpr std::array<std::uint8_t, 256> kUtf8Lut1 = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1,  //
    1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  //
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1,  //
    1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,  //
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 1, 1, 1, 1, 0,  //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  //
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  //
};

// Signed mode: the byte read as a signed number, in eight classes.
constexpr std::uint8_t signed_class(unsigned byte) {
    if (byte == 0) return 0;
    if (byte < 16) return 1;
    if (byte < 64) return 2;
    if (byte < 128) return 3;
    if (byte < 192) return 4;
    if (byte < 240) return 5;
    if (byte < 255) return 6;
    return 7;
}

constexpr ContextTables kContextTables = [] {
    ContextTables tables{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        tables.first[0][byte] = static_cast<std::uint8_t>(byte & 0x3F);  // LSB6
        tables.first[1][byte] = static_cast<std::uint8_t>(byte >> 2);    // MSB6
        tables.first[2][byte] = kUtf8Lut0[byte];                         // UTF8
        tables.second[2][byte] = kUtf8Lut1[byte];
        tables.first[3][byte] = static_cast<std::uint8_t>(signed_class(byte) << 3);  // Signed
        tables.second[3][byte] = signed_class(byte);
    }
    return tables;
}();

// ---- dictionary transforms (RFC 7932 section 8 and Appendix B) --------------------------------

enum class Op : std::uint8_t { Identity, OmitLast, UppercaseFirst, UppercaseAll, OmitFirst };

struct Transform {
    std::string_view prefix;
    Op op;
    std::uint8_t amount;  // bytes omitted by OmitFirst / OmitLast
    std::string_view suffix;
};

constexpr std::array<Transform, 121> kTransforms = {{
    {"", Op::Identity, 0, ""},
    {"", Op::Identity, 0, " "},
    {" ", Op::Identity, 0, " "},
    {"", Op::OmitFirst, 1, ""},
    {"", Op::UppercaseFirst, 0, " "},
    {"", Op::Identity, 0, " the "},
    {" ", Op::Identity, 0, ""},
    {"s ", Op::Identity, 0, " "},
    {"", Op::Identity, 0, " of "},
    {"", Op::UppercaseFirst, 0, ""},
    {"", Op::Identity, 0, " and "},
    {"", Op::OmitFirst, 2, ""},
    {"", Op::OmitLast, 1, ""},
    {", ", Op::Identity, 0, " "},
    {"", Op::Identity, 0, ", "},
    {" ", Op::UppercaseFirst, 0, " "},
    {"", Op::Identity, 0, " in "},
    {"", Op::Identity, 0, " to "},
    {"e ", Op::Identity, 0, " "},
    {"", Op::Identity, 0, "\""},
    {"", Op::Identity, 0, "."},
    {"", Op::Identity, 0, "\">"},
    {"", Op::Identity, 0, "\n"},
    {"", Op::OmitLast, 3, ""},
    {"", Op::Identity, 0, "]"},
    {"", Op::Identity, 0, " for "},
    {"", Op::OmitFirst, 3, ""},
    {"", Op::OmitLast, 2, ""},
    {"", Op::Identity, 0, " a "},
    {"", Op::Identity, 0, " that "},
    {" ", Op::UppercaseFirst, 0, ""},
    {"", Op::Identity, 0, ". "},
    {".", Op::Identity, 0, ""},
    {" ", Op::Identity, 0, ", "},
    {"", Op::OmitFirst, 4, ""},
    {"", Op::Identity, 0, " with "},
    {"", Op::Identity, 0, "'"},
    {"", Op::Identity, 0, " from "},
    {"", Op::Identity, 0, " by "},
    {"", Op::OmitFirst, 5, ""},
    {"", Op::OmitFirst, 6, ""},
    {" the ", Op::Identity, 0, ""},
    {"", Op::OmitLast, 4, ""},
    {"", Op::Identity, 0, ". The "},
    {"", Op::UppercaseAll, 0, ""},
    {"", Op::Identity, 0, " on "},
    {"", Op::Identity, 0, " as "},
    {"", Op::Identity, 0, " is "},
    {"", Op::OmitLast, 7, ""},
    {"", Op::OmitLast, 1, "ing "},
    {"", Op::Identity, 0, "\n\t"},
    {"", Op::Identity, 0, ":"},
    {" ", Op::Identity, 0, ". "},
    {"", Op::Identity, 0, "ed "},
    {"", Op::OmitFirst, 9, ""},
    {"", Op::OmitFirst, 7, ""},
    {"", Op::OmitLast, 6, ""},
    {"", Op::Identity, 0, "("},
    {"", Op::UppercaseFirst, 0, ", "},
    {"", Op::OmitLast, 8, ""},
    {"", Op::Identity, 0, " at "},
    {"", Op::Identity, 0, "ly "},
    {" the ", Op::Identity, 0, " of "},
    {"", Op::OmitLast, 5, ""},
    {"", Op::OmitLast, 9, ""},
    {" ", Op::UppercaseFirst, 0, ", "},
    {"", Op::UppercaseFirst, 0, "\""},
    {".", Op::Identity, 0, "("},
    {"", Op::UppercaseAll, 0, " "},
    {"", Op::UppercaseFirst, 0, "\">"},
    {"", Op::Identity, 0, "=\""},
    {" ", Op::Identity, 0, "."},
    {".com/", Op::Identity, 0, ""},
    {" the ", Op::Identity, 0, " of the "},
    {"", Op::UppercaseFirst, 0, "'"},
    {"", Op::Identity, 0, ". This "},
    {"", Op::Identity, 0, ","},
    {".", Op::Identity, 0, " "},
    {"", Op::UppercaseFirst, 0, "("},
    {"", Op::UppercaseFirst, 0, "."},
    {"", Op::Identity, 0, " not "},
    {" ", Op::Identity, 0, "=\""},
    {"", Op::Identity, 0, "er "},
    {" ", Op::UppercaseAll, 0, " "},
    {"", Op::Identity, 0, "al "},
    {" ", Op::UppercaseAll, 0, ""},
    {"", Op::Identity, 0, "='"},
    {"", Op::UppercaseAll, 0, "\""},
    {"", Op::UppercaseFirst, 0, ". "},
    {" ", Op::Identity, 0, "("},
    {"", Op::Identity, 0, "ful "},
    {" ", Op::UppercaseFirst, 0, ". "},
    {"", Op::Identity, 0, "ive "},
    {"", Op::Identity, 0, "less "},
    {"", Op::UppercaseAll, 0, "'"},
    {"", Op::Identity, 0, "est "},
    {" ", Op::UppercaseFirst, 0, "."},
    {"", Op::UppercaseAll, 0, "\">"},
    {" ", Op::Identity, 0, "='"},
    {"", Op::UppercaseFirst, 0, ","},
    {"", Op::Identity, 0, "ize "},
    {"", Op::UppercaseAll, 0, "."},
    {"\xc2\xa0", Op::Identity, 0, ""},
    {" ", Op::Identity, 0, ","},
    {"", Op::UppercaseFirst, 0, "=\""},
    {"", Op::UppercaseAll, 0, "=\""},
    {"", Op::Identity, 0, "ous "},
    {"", Op::UppercaseAll, 0, ", "},
    {"", Op::UppercaseFirst, 0, "='"},
    {" ", Op::UppercaseFirst, 0, ","},
    {" ", Op::UppercaseAll, 0, "=\""},
    {" ", Op::UppercaseAll, 0, ", "},
    {"", Op::UppercaseAll, 0, ","},
    {"", Op::UppercaseAll, 0, "("},
    {"", Op::UppercaseAll, 0, ". "},
    {" ", Op::UppercaseAll, 0, "."},
    {"", Op::UppercaseAll, 0, "='"},
    {" ", Op::UppercaseAll, 0, ". "},
    {" ", Op::UppercaseFirst, 0, "=\""},
    {" ", Op::UppercaseAll, 0, "='"},
    {" ", Op::UppercaseFirst, 0, "='"},
}};

// Appendix B's ToUpperCase on one UTF-8 sequence; returns the bytes it covers. Bytes it touches
// past the end of the word are in scratch space and dropped.
unsigned to_upper(std::uint8_t* p) {
    if (p[0] < 0xC0) {
        if (p[0] >= 'a' && p[0] <= 'z') p[0] ^= 32;
        return 1;
    }
    if (p[0] < 0xE0) {
        p[1] ^= 32;
        return 2;
    }
    p[2] ^= 5;
    return 3;
}

// Writes the transformed word to out (room for 64 bytes) and returns its length.
unsigned transform_word(std::uint8_t* out, const std::uint8_t* word, unsigned length,
                        const Transform& transform) {
    unsigned n = 0;
    for (char c : transform.prefix) out[n++] = static_cast<std::uint8_t>(c);
    unsigned skip = 0;
    if (transform.op == Op::OmitFirst) {
        skip = std::min<unsigned>(transform.amount, length);
    } else if (transform.op == Op::OmitLast) {
        length -= std::min<unsigned>(transform.amount, length);
    }
    const unsigned body = length - skip;
    std::memcpy(out + n, word + skip, body);
    if (transform.op == Op::UppercaseFirst && body > 0) {
        to_upper(out + n);
    } else if (transform.op == Op::UppercaseAll) {
        for (unsigned i = 0; i < body;) i += to_upper(out + n + i);
    }
    n += body;
    for (char c : transform.suffix) out[n++] = static_cast<std::uint8_t>(c);
    return n;
}

// ---- the decoder ------------------------------------------------------------------------------

// Block-type state of one category (RFC 7932 section 6).
struct BlockCategory {
    unsigned types = 1;
    std::uint32_t type_table = 0;   // offsets into the block-switch arena
    std::uint32_t count_table = 0;
    unsigned last = 0;              // type of the current block
    unsigned second_last = 1;       // type of the block before it
    std::uint32_t remaining = 0;    // symbols left in the current block
};

class Decoder {
public:
    Decoder(std::span<const std::uint8_t> in, std::size_t max_output)
        : m_br(in.data(), in.size()), m_max_output(max_output) {}

    Result<std::vector<std::uint8_t>> run() {
        if (!decode_stream()) return fail(ErrorKind::Parse, fault_message(m_fault));
        m_out.resize(m_pos);
        return std::move(m_out);
    }

private:
    bool error(Fault fault) {
        m_fault = fault;
        return false;
    }

    bool decode_stream();
    bool read_window_bits();
    bool read_meta_block_header();
    bool skip_bytes(std::size_t count, std::uint8_t* copy_to);
    bool read_compressed_header();
    bool read_prefix_code(unsigned alphabet_size, HuffmanArena& arena,
                          std::uint32_t& offset);
    bool read_complex_lengths(unsigned hskip, unsigned alphabet_size, CodeLengths& code);
    bool read_context_map(unsigned size, unsigned& trees, std::uint8_t* map);
    bool read_block_category(BlockCategory& category);
    bool decode_commands();

    std::uint32_t read_var_uint8();

    BitReader m_br;
    std::size_t m_max_output;
    Fault m_fault = Fault::None;

    std::vector<std::uint8_t> m_out;
    std::size_t m_pos = 0;            // bytes produced so far
    std::size_t m_max_backward = 0;   // window size - 16 (RFC 7932 section 9.1)

    // Meta-block header.
    bool m_is_last = false;
    bool m_is_empty = false;
    bool m_is_metadata = false;
    bool m_is_uncompressed = false;
    std::size_t m_length = 0;

    // Compressed meta-block state.
    std::array<BlockCategory, 3> m_blocks;  // literal, insert-and-copy, distance
    unsigned m_postfix = 0;
    unsigned m_direct = 0;
    std::array<std::uint8_t, 256> m_context_modes{};
    std::array<std::uint8_t, 64 * 256> m_literal_map;
    std::array<std::uint8_t, 4 * 256> m_distance_map;
    unsigned m_literal_trees = 0;
    unsigned m_distance_trees = 0;
    // All prefix code tables of the current meta-block; the offsets index it.
    HuffmanArena m_tables;
    std::array<std::uint32_t, 256> m_literal_offsets;
    std::array<std::uint32_t, 256> m_command_offsets;
    std::array<std::uint32_t, 256> m_distance_offsets;
    std::array<std::uint32_t, 4> m_distances = {16, 15, 11, 4};  // ring; m_last_distance indexes it
    unsigned m_last_distance = 3;
};

std::uint32_t Decoder::read_var_uint8() {
    // RFC 7932 section 9.2: 0, 1, or 2^n + n extra bits.
    if (m_br.read(1) == 0) return 0;
    const unsigned n = m_br.read(3);
    if (n == 0) return 1;
    return (1u << n) + m_br.read(n);
}

bool Decoder::read_window_bits() {
    // RFC 7932 section 9.1.
    unsigned bits = 16;
    if (m_br.read(1) != 0) {
        const unsigned n = m_br.read(3);
        if (n != 0) {
            bits = 17 + n;
        } else {
            const unsigned m = m_br.read(3);
            if (m == 1) return error(Fault::WindowBits);  // reserved (large-window streams)
            bits = m == 0 ? 17 : 8 + m;
        }
    }
    m_max_backward = (std::size_t{1} << bits) - 16;
    return true;
}

bool Decoder::read_meta_block_header() {
    // RFC 7932 section 9.2.
    m_is_empty = m_is_metadata = m_is_uncompressed = false;
    m_length = 0;
    m_is_last = m_br.read(1) != 0;
    if (m_is_last && m_br.read(1) != 0) {
        m_is_empty = true;
        return true;
    }
    const unsigned nibbles = m_br.read(2) + 4;
    if (nibbles == 7) {
        m_is_metadata = true;
        if (m_br.read(1) != 0) return error(Fault::Reserved);
        const unsigned skip_bytes = m_br.read(2);
        for (unsigned i = 0; i < skip_bytes; ++i) {
            const std::size_t byte = m_br.read(8);
            if (i + 1 == skip_bytes && skip_bytes > 1 && byte == 0) return error(Fault::Length);
            m_length |= byte << (8 * i);
        }
        if (skip_bytes != 0) ++m_length;
        return true;
    }
    for (unsigned i = 0; i < nibbles; ++i) {
        const std::size_t nibble = m_br.read(4);
        if (i + 1 == nibbles && nibbles > 4 && nibble == 0) return error(Fault::Length);
        m_length |= nibble << (4 * i);
    }
    ++m_length;
    if (!m_is_last) m_is_uncompressed = m_br.read(1) != 0;
    return true;
}

// Moves to the next byte boundary (its padding must be zero) and passes count whole bytes,
// copying them to copy_to when given.
bool Decoder::skip_bytes(std::size_t count, std::uint8_t* copy_to) {
    if (m_br.read_padding() != 0) return error(Fault::Padding);
    if (m_br.overrun()) return error(Fault::Truncated);
    const std::size_t position = m_br.byte_position();
    if (position > m_br.size() || count > m_br.size() - position) return error(Fault::Truncated);
    if (copy_to != nullptr) std::memcpy(copy_to, m_br.data() + position, count);
    m_br.seek(position + count);
    return true;
}

bool Decoder::read_complex_lengths(unsigned hskip, unsigned alphabet_size, CodeLengths& code) {
    // RFC 7932 section 3.5: first the lengths of the code length code ...
    std::array<std::uint8_t, 18> cl_lengths{};
    int space = 32;
    unsigned nonzero = 0;
    for (unsigned i = hskip; i < 18; ++i) {
        m_br.ensure(4);
        const unsigned index = m_br.peek() & 0xF;
        m_br.drop(kCodeLengthCodeBits[index]);
        const unsigned length = kCodeLengthCodeValue[index];
        cl_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(length);
        if (length != 0) {
            space -= 32 >> length;
            ++nonzero;
            if (space <= 0) break;
        }
    }
    if (nonzero != 1 && space != 0) return error(Fault::PrefixCode);

    CodeLengthTable cl_table;
    build_code_length_table(cl_lengths, nonzero, cl_table);

    // ... then the symbol lengths, with 16 repeating the last non-zero length and 17 repeating
    // zero; consecutive repeat codes of one kind extend the previous repeat.
    unsigned symbol = 0;
    int code_space = 32768;
    unsigned previous = 8;
    unsigned repeat = 0;
    unsigned repeat_length = 0;
    while (symbol < alphabet_size && code_space > 0) {
        m_br.ensure(kCodeLengthBits);
        const HuffmanEntry entry = cl_table[m_br.peek() & low_mask(kCodeLengthBits)];
        m_br.drop(entry.bits);
        const unsigned length = entry.value;
        if (length < 16) {
            repeat = 0;
            if (length != 0) {
                code.add(symbol, length);
                previous = length;
                code_space -= 32768 >> length;
            }
            ++symbol;
            continue;
        }
        const unsigned extra_bits = length == 16 ? 2 : 3;
        const unsigned new_length = length == 16 ? previous : 0;
        if (repeat_length != new_length) {
            repeat = 0;
            repeat_length = new_length;
        }
        const unsigned old_repeat = repeat;
        if (repeat > 0) repeat = (repeat - 2) << extra_bits;
        repeat += m_br.read(extra_bits) + 3;
        const unsigned delta = repeat - old_repeat;
        if (delta > alphabet_size - symbol) return error(Fault::PrefixCode);
        if (repeat_length != 0) {
            for (unsigned i = 0; i < delta; ++i) code.add(symbol + i, repeat_length);
            code_space -= static_cast<int>(delta << (15 - repeat_length));
        }
        symbol += delta;
    }
    if (code_space != 0) return error(Fault::PrefixCode);
    return true;
}

bool Decoder::read_prefix_code(unsigned alphabet_size, HuffmanArena& arena,
                               std::uint32_t& offset) {
    CodeLengths code;
    const unsigned hskip = m_br.read(2);
    if (hskip != 1) {
        if (!read_complex_lengths(hskip, alphabet_size, code)) return false;
        offset = build_table(arena, code);
        return true;
    }
    // RFC 7932 section 3.4: a simple code of one to four symbols.
    const unsigned count = m_br.read(2) + 1;
    const unsigned symbol_bits = std::bit_width(alphabet_size - 1);
    std::array<unsigned, 4> symbols{};
    for (unsigned i = 0; i < count; ++i) {
        symbols[i] = m_br.read(symbol_bits);
        if (symbols[i] >= alphabet_size) return error(Fault::PrefixCode);
        for (unsigned j = 0; j < i; ++j) {
            if (symbols[j] == symbols[i]) return error(Fault::PrefixCode);
        }
    }
    if (count == 1) {
        offset = build_single(arena, symbols[0]);
        return true;
    }
    // Lengths go to the symbols in the order read; the table wants them in symbol order.
    std::array<std::uint8_t, 4> lengths{};
    switch (count) {
        case 2: lengths = {1, 1, 0, 0}; break;
        case 3: lengths = {1, 2, 2, 0}; break;
        default:
            lengths = m_br.read(1) ? std::array<std::uint8_t, 4>{1, 2, 3, 3}
                                   : std::array<std::uint8_t, 4>{2, 2, 2, 2};
            break;
    }
    std::array<unsigned, 4> order = {0, 1, 2, 3};
    std::sort(order.begin(), order.begin() + count,
              [&](unsigned a, unsigned b) { return symbols[a] < symbols[b]; });
    for (unsigned i = 0; i < count; ++i) code.add(symbols[order[i]], lengths[order[i]]);
    offset = build_table(arena, code);
    return true;
}

bool Decoder::read_context_map(unsigned size, unsigned& trees, std::uint8_t* map) {
    // RFC 7932 section 7.3.
    trees = read_var_uint8() + 1;
    std::memset(map, 0, size);
    if (trees < 2) return true;
    unsigned rle_max = 0;
    if (m_br.read(1) != 0) rle_max = m_br.read(4) + 1;
    // The map's own code lives at the end of the table arena only while the map is read.
    const std::uint32_t mark = m_tables.size();
    std::uint32_t table = 0;
    if (!read_prefix_code(trees + rle_max, m_tables, table)) return false;
    for (unsigned i = 0; i < size;) {
        const unsigned code = decode_symbol(m_tables.data() + table, m_br);
        if (code == 0) {
            map[i++] = 0;
        } else if (code <= rle_max) {
            const unsigned run = (1u << code) + m_br.read(code);
            if (run > size - i) return error(Fault::ContextMap);
            i += run;  // already zero
        } else {
            map[i++] = static_cast<std::uint8_t>(code - rle_max);
        }
    }
    if (m_br.read(1) != 0) {
        // Inverse move-to-front transform.
        std::array<std::uint8_t, 256> mtf;
        for (unsigned i = 0; i < 256; ++i) mtf[i] = static_cast<std::uint8_t>(i);
        for (unsigned i = 0; i < size; ++i) {
            std::uint8_t& value = map[i];
            const std::uint8_t index = value;
            value = mtf[index];
            if (index != 0) {
                std::memmove(mtf.data() + 1, mtf.data(), index);
                mtf[0] = value;
            }
        }
    }
    m_tables.truncate(mark);
    return true;
}

VELORIN_BROTLI_INLINE std::uint32_t read_block_count(const HuffmanEntry* table, BitReader& br) {
    const LengthCode code = kBlockCounts[decode_symbol(table, br)];
    return code.base + br.read(code.extra);
}

// Starts the next block of a category: RFC 7932 section 6, block type codes 0 (the type before
// last), 1 (last type + 1) and n + 2 (type n).
VELORIN_BROTLI_INLINE void switch_block(BlockCategory& category, const HuffmanEntry* arena,
                                        BitReader& br) {
    const unsigned code = decode_symbol(arena + category.type_table, br);
    unsigned type = code == 0 ? category.second_last : code == 1 ? category.last + 1 : code - 2;
    if (type >= category.types) type -= category.types;
    category.second_last = category.last;
    category.last = type;
    category.remaining = read_block_count(arena + category.count_table, br);
}

bool Decoder::read_block_category(BlockCategory& category) {
    category = BlockCategory{};
    category.types = read_var_uint8() + 1;
    if (category.types < 2) {
        category.remaining = std::numeric_limits<std::uint32_t>::max();
        return true;
    }
    if (!read_prefix_code(category.types + 2, m_tables, category.type_table)) return false;
    if (!read_prefix_code(26, m_tables, category.count_table)) return false;
    category.remaining = read_block_count(m_tables.data() + category.count_table, m_br);
    return true;
}

bool Decoder::read_compressed_header() {
    // RFC 7932 section 9.2, after ISUNCOMPRESSED.
    m_tables.clear();
    for (auto& category : m_blocks) {
        if (!read_block_category(category)) return false;
    }
    m_postfix = m_br.read(2);
    m_direct = m_br.read(4) << m_postfix;
    for (unsigned i = 0; i < m_blocks[0].types; ++i) m_context_modes[i] = static_cast<std::uint8_t>(m_br.read(2));
    if (!read_context_map(64 * m_blocks[0].types, m_literal_trees, m_literal_map.data())) return false;
    if (!read_context_map(4 * m_blocks[2].types, m_distance_trees, m_distance_map.data())) return false;

    const unsigned distance_alphabet = 16 + m_direct + (48u << m_postfix);
    // Room for the root levels and typical second levels, so the arena rarely grows.
    const auto estimate = [](unsigned count, unsigned alphabet) {
        return count * ((1u << kRootBits) + alphabet / 2);
    };
    m_tables.reserve(m_tables.size() + estimate(m_literal_trees, 256) +
                     estimate(m_blocks[1].types, 704) + estimate(m_distance_trees, distance_alphabet));
    const auto read_group = [&](unsigned count, unsigned alphabet, std::uint32_t* offsets) {
        for (unsigned i = 0; i < count; ++i) {
            if (!read_prefix_code(alphabet, m_tables, offsets[i])) return false;
        }
        return true;
    };
    if (!read_group(m_literal_trees, 256, m_literal_offsets.data())) return false;
    if (!read_group(m_blocks[1].types, 704, m_command_offsets.data())) return false;
    if (!read_group(m_distance_trees, distance_alphabet, m_distance_offsets.data())) return false;
    if (m_br.overrun()) return error(Fault::Truncated);
    return true;
}

bool Decoder::decode_commands() {
    // RFC 7932 section 9.3. The hot state is kept in locals: stores through the byte pointer may
    // alias any memory, so members would be reloaded after every output byte.
    BitReader br = m_br;
    std::uint8_t* const out = m_out.data();
    std::size_t pos = m_pos;
    const std::size_t end = m_pos + m_length;
    const std::size_t max_backward = m_max_backward;
    const HuffmanEntry* const tables = m_tables.data();
    const HuffmanEntry* const switch_arena = tables;
    BlockCategory literal_blocks = m_blocks[0];
    BlockCategory command_blocks = m_blocks[1];
    BlockCategory distance_blocks = m_blocks[2];

    std::array<const HuffmanEntry*, 256> literal_tables;
    for (unsigned i = 0; i < m_literal_trees; ++i) {
        literal_tables[i] = tables + m_literal_offsets[i];
    }
    std::array<const HuffmanEntry*, 256> distance_tables;
    for (unsigned i = 0; i < m_distance_trees; ++i) {
        distance_tables[i] = tables + m_distance_offsets[i];
    }
    const HuffmanEntry* const command_arena = tables;

    // Distance codes from 16 on (RFC 7932 section 4): the NDIRECT direct distances, then codes
    // with extra bits. Both become base + (extra << NPOSTFIX), with no extra bits for the first.
    const unsigned postfix = m_postfix;
    const unsigned direct = m_direct;
    struct DistanceCode {
        std::uint32_t base;
        std::uint32_t extra;
    };
    std::array<DistanceCode, 120 + (48u << 3)> distance_codes;
    for (unsigned i = 0; i < direct; ++i) distance_codes[i] = {i + 1, 0};
    for (unsigned x = 0; x < (48u << postfix); ++x) {
        const unsigned extra = 1 + (x >> (postfix + 1));
        const unsigned high = x >> postfix;
        const unsigned low = x & static_cast<unsigned>(low_mask(postfix));
        const std::uint32_t offset = ((2u + (high & 1)) << extra) - 4;
        distance_codes[direct + x] = {(offset << postfix) + low + direct + 1, extra};
    }

    // The tables for the 64 literal contexts of the current block type (RFC 7932 section 7.2).
    std::array<const HuffmanEntry*, 64> context_tables;
    const std::uint8_t* context_first = nullptr;
    const std::uint8_t* context_second = nullptr;
    const HuffmanEntry* literal_single = nullptr;  // set when the block uses one tree throughout
    const auto select_literal_block = [&] {
        const unsigned type = literal_blocks.last;
        const std::uint8_t* map = m_literal_map.data() + 64 * type;
        context_first = kContextTables.first[m_context_modes[type]].data();
        context_second = kContextTables.second[m_context_modes[type]].data();
        bool single = true;
        for (unsigned i = 0; i < 64; ++i) {
            context_tables[i] = literal_tables[map[i]];
            single = single && map[i] == map[0];
        }
        literal_single = single ? context_tables[0] : nullptr;
    };
    select_literal_block();
    const HuffmanEntry* command_table = command_arena + m_command_offsets[command_blocks.last];
    // The tables for the 4 distance contexts of the current block type (RFC 7932 section 7.2).
    std::array<const HuffmanEntry*, 4> distance_context_tables;
    const auto select_distance_block = [&] {
        const std::uint8_t* map = m_distance_map.data() + 4 * distance_blocks.last;
        for (unsigned i = 0; i < 4; ++i) distance_context_tables[i] = distance_tables[map[i]];
    };
    select_distance_block();

    std::array<std::uint32_t, 4> ring = m_distances;
    unsigned ring_last = m_last_distance;

    Fault fault = Fault::None;
    while (pos < end) {
        if (br.overrun()) {
            fault = Fault::Truncated;
            break;
        }
        if (command_blocks.remaining == 0) [[unlikely]] {
            switch_block(command_blocks, switch_arena, br);
            command_table = command_arena + m_command_offsets[command_blocks.last];
        }
        --command_blocks.remaining;
        const CommandCode command = kCommandCodes[decode_symbol(command_table, br)];
        br.ensure(48);
        std::uint32_t insert = command.insert_base + static_cast<std::uint32_t>(br.peek() & low_mask(command.insert_extra));
        br.drop(command.insert_extra);
        const std::uint32_t copy = command.copy_base + static_cast<std::uint32_t>(br.peek() & low_mask(command.copy_extra));
        br.drop(command.copy_extra);

        if (insert > end - pos) {
            fault = Fault::BlockOverrun;
            break;
        }
        while (insert > 0) {
            if (literal_blocks.remaining == 0) [[unlikely]] {
                switch_block(literal_blocks, switch_arena, br);
                select_literal_block();
            }
            const std::uint32_t run = std::min(insert, literal_blocks.remaining);
            literal_blocks.remaining -= run;
            insert -= run;
            // Literals go two to a refill: 56 buffered bits cover two 15-bit codes.
            if (literal_single != nullptr) {
                std::uint32_t i = 0;
                for (; i + 2 <= run; i += 2) {
                    br.ensure(2 * kMaxCodeLength);
                    out[pos] = static_cast<std::uint8_t>(decode_buffered(literal_single, br));
                    out[pos + 1] = static_cast<std::uint8_t>(decode_buffered(literal_single, br));
                    pos += 2;
                }
                if (i < run) out[pos++] = static_cast<std::uint8_t>(decode_symbol(literal_single, br));
            } else {
                // The context looks at the two bytes before each literal (zero before the start).
                unsigned p1 = pos >= 1 ? out[pos - 1] : 0;
                unsigned p2 = pos >= 2 ? out[pos - 2] : 0;
                std::uint32_t i = 0;
                for (; i + 2 <= run; i += 2) {
                    br.ensure(2 * kMaxCodeLength);
                    p2 = decode_buffered(context_tables[context_first[p1] | context_second[p2]], br);
                    out[pos] = static_cast<std::uint8_t>(p2);
                    p1 = decode_buffered(context_tables[context_first[p2] | context_second[p1]], br);
                    out[pos + 1] = static_cast<std::uint8_t>(p1);
                    pos += 2;
                }
                if (i < run) {
                    out[pos++] = static_cast<std::uint8_t>(
                        decode_symbol(context_tables[context_first[p1] | context_second[p2]], br));
                }
            }
        }
        if (pos >= end) break;  // the meta-block ended inside this command: no copy

        std::uint32_t distance;
        bool push = false;
        if (command.last_distance) {
            distance = ring[ring_last];
        } else {
            if (distance_blocks.remaining == 0) [[unlikely]] {
                switch_block(distance_blocks, switch_arena, br);
                select_distance_block();
            }
            --distance_blocks.remaining;
            const unsigned context = copy > 4 ? 3 : copy - 2;
            br.ensure(kMaxCodeLength + 24);  // the code and its extra bits
            const unsigned code = decode_buffered(distance_context_tables[context], br);
            if (code < 16) {
                const std::int64_t value =
                    std::int64_t{ring[(ring_last - kShortCodeIndex[code]) & 3]} + kShortCodeDelta[code];
                if (value <= 0) {
                    fault = Fault::Distance;
                    break;
                }
                distance = static_cast<std::uint32_t>(value);
                push = code != 0;
            } else {
                const DistanceCode entry = distance_codes[code - 16];
                const auto extra = static_cast<std::uint32_t>(br.peek() & low_mask(entry.extra));
                br.drop(entry.extra);
                distance = entry.base + (extra << postfix);
                push = true;
            }
        }

        const std::size_t max_distance = std::min(pos, max_backward);
        if (distance > max_distance) {
            // RFC 7932 section 8: a static dictionary reference, never pushed to the ring.
            if (copy < kBrotliMinWordLength || copy > kBrotliMaxWordLength) {
                fault = Fault::Dictionary;
                break;
            }
            const std::size_t word_id = distance - max_distance - 1;
            const unsigned bits = kBrotliWordBits[copy];
            const std::size_t index = word_id & low_mask(bits);
            const std::size_t transform = word_id >> bits;
            if (transform >= kTransforms.size()) {
                fault = Fault::Dictionary;
                break;
            }
            std::array<std::uint8_t, 64> word;
            const unsigned length =
                transform_word(word.data(), kBrotliDictionary + kBrotliWordOffsets[copy] + index * copy,
                               copy, kTransforms[transform]);
            if (length > end - pos) {
                fault = Fault::BlockOverrun;
                break;
            }
            std::memcpy(out + pos, word.data(), length);
            pos += length;
        } else {
            if (copy > end - pos) {
                fault = Fault::BlockOverrun;
                break;
            }
            if (push) {
                ring_last = (ring_last + 1) & 3;
                ring[ring_last] = distance;
            }
            std::uint8_t* dst = out + pos;
            const std::uint8_t* src = dst - distance;
            if (distance >= 16) {
                // Chunks never overlap their source; the last may run into the slack.
                for (std::uint32_t i = 0; i < copy; i += 16) std::memcpy(dst + i, src + i, 16);
            } else if (distance >= 8) {
                for (std::uint32_t i = 0; i < copy; i += 8) std::memcpy(dst + i, src + i, 8);
            } else if (distance == 1) {
                std::memset(dst, src[0], copy);
            } else {
                for (std::uint32_t i = 0; i < copy; ++i) dst[i] = src[i];
            }
            pos += copy;
        }
    }

    m_br = br;
    m_pos = pos;
    m_blocks = {literal_blocks, command_blocks, distance_blocks};
    m_distances = ring;
    m_last_distance = ring_last;
    if (fault != Fault::None) return error(fault);
    if (m_br.overrun()) return error(Fault::Truncated);
    return true;
}

bool Decoder::decode_stream() {
    if (!read_window_bits()) return false;
    for (;;) {
        if (m_br.overrun()) return error(Fault::Truncated);
        if (!read_meta_block_header()) return false;
        if (m_is_empty) break;
        if (m_is_metadata) {
            if (!skip_bytes(m_length, nullptr)) return false;
        } else {
            if (m_length > m_max_output - m_pos) return error(Fault::Limit);
            m_out.resize(m_pos + m_length + kSlack);
            if (m_is_uncompressed) {
                if (!skip_bytes(m_length, m_out.data() + m_pos)) return false;
                m_pos += m_length;
            } else {
                if (!read_compressed_header()) return false;
                if (!decode_commands()) return false;
            }
        }
        if (m_is_last) break;
    }
    // RFC 7932 section 9.2: the stream ends on the byte after the last meta-block, padded with
    // zero bits.
    if (m_br.read_padding() != 0) return error(Fault::Padding);
    if (m_br.overrun()) return error(Fault::Truncated);
    if (m_br.byte_position() != m_br.size()) return error(Fault::Trailing);
    return true;
}

}  // namespace

Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> in,
                                                    std::size_t max_output) {
    return Decoder(in, max_output).run();
}

Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> in,
                                                    const BrotliLimits& limits) {
    return brotli_decompress(in, limits.max_output);
}

}  // namespace velorin::base
