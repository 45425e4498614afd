/*
 * Hashes a text key under a 64-bit map key and turns the hash into one candidate slot. siphash24
 * feeds the text through SipState in eight-byte words; find cuts the result into a bucket and a
 * slot. The tables were laid out for this exact arithmetic, so changing it calls for new tables.
 */
#include "base/perfect_hash.h"

#include <cstring>

namespace velorin::base {
namespace {

// b must lie in 1 to 63, since a shift by 64 is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    std::uint64_t v0, v1, v2, v3;
    void rounds(int n) {
        for (int i = 0; i < n; ++i) {
            v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
            v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
            v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
            v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
        }
    }
};

// Built from single bytes, so the hash does not depend on the machine's byte order.
std::uint64_t load_le64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

std::uint64_t siphash24(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
    SipState s{k0 ^ 0x736F6D6570736575ull, k1 ^ 0x646F72616E646F6Dull, k0 ^ 0x6C7967656E657261ull,
               k1 ^ 0x7465646279746573ull};
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t full = data.size() / 8 * 8;
    for (std::size_t i = 0; i < full; i += 8) {
        const std::uint64_t m = load_le64(p + i);
        s.v3 ^= m;
        s.rounds(2);
        s.v0 ^= m;
    }
    // The last block holds the leftover bytes, zero padding and, in its top byte, the length
    // modulo 256.
    unsigned char tail[8] = {};
    std::memcpy(tail, p + full, data.size() - full);
    tail[7] = static_cast<unsigned char>(data.size());
    const std::uint64_t m = load_le64(tail);
    s.v3 ^= m;
    s.rounds(2);
    s.v0 ^= m;
    s.v2 ^= 0xFF;
    s.rounds(4);
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

const PerfectHashMap::Entry* PerfectHashMap::find(std::string_view key) const {
    // An empty span would make a modulo below divide by zero.
    if (entries.empty() || displacements.empty()) return nullptr;
    const std::uint64_t h = siphash24(hash_key, 0, key);
    const std::uint64_t g = h >> 42, f1 = (h >> 21) & 0x1FFFFF, f2 = h & 0x1FFFFF;
    const Displacement& d = displacements[g % displacements.size()];
    // f1 * d.d1 needs at most 53 bits, so the sum cannot wrap before the modulo.
    const std::uint64_t slot = (std::uint64_t{d.d2} + f1 * d.d1 + f2) % entries.size();
    const Entry& entry = entries[slot];
    return entry.key == key ? &entry : nullptr;
}

}  // namespace velorin::base
