#include "base/perfect_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace velorin::base {
namespace {

TEST(SipHash24, MatchesTheReferenceVectors) {
    // The paper's key 00 01 .. 0f and messages 00 01 .. (n-1).
    const std::uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
    std::string message;
    EXPECT_EQ(siphash24(k0, k1, message), 0x726fdb47dd0e0e31ull);
    for (int i = 0; i < 15; ++i) message.push_back(static_cast<char>(i));
    EXPECT_EQ(siphash24(k0, k1, message), 0xa129ca6149be45e5ull);
    message.resize(8);
    EXPECT_EQ(siphash24(k0, k1, message), 0x93f5f5799a932462ull);
}

TEST(PerfectHashMap, AnswersOnlyStoredKeys) {
    static constexpr std::uint8_t value[] = {1, 2, 3};
    static constexpr PerfectHashMap::Displacement disps[] = {{0, 0}};
    static constexpr PerfectHashMap::Entry entries[] = {{"/index.html", value}};
    const PerfectHashMap map{7, disps, entries};
    const PerfectHashMap::Entry* hit = map.find("/index.html");
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->value.size(), 3u);
    // A one-slot map sends every key to the slot: the stored key decides.
    for (const char* key : {"/", "index.html", "/index.htm", "/INDEX.HTML", ""})
        EXPECT_EQ(map.find(key), nullptr) << key;
    EXPECT_EQ(PerfectHashMap{}.find("/index.html"), nullptr);
}

}  // namespace
}  // namespace velorin::base
