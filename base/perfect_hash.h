// A read-only perfect-hash map from text keys to byte strings, laid out by a build-time generator
// (tools/gen_assets.py) as constant data: no construction at start-up, one hash per lookup.
//
// Hash and displace: SipHash-2-4 of the key under the map's hash key gives 64 bits, split into a
// bucket number (the top 22 bits) and two 21-bit halves f1, f2. The bucket's displacement pair
// (d1, d2) places the key in slot (d2 + f1·d1 + f2) mod n. The slot's stored key is compared
// before anything is answered, so a key that is not stored yields nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace velorin::base {

// SipHash-2-4 (Aumasson and Bernstein) with the 128-bit key (k0, k1).
std::uint64_t siphash24(std::uint64_t k0, std::uint64_t k1, std::string_view data);

struct PerfectHashMap {
    struct Displacement {
        std::uint32_t d1 = 0, d2 = 0;
    };
    struct Entry {
        std::string_view key;
        std::span<const std::uint8_t> value;
    };

    std::uint64_t hash_key = 0;
    std::span<const Displacement> displacements;
    std::span<const Entry> entries;

    const Entry* find(std::string_view key) const;
};

}  // namespace velorin::base
