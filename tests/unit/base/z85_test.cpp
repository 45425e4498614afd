/*
 * Pins the Z85 codec to a known vector, a full round trip and the extreme group values, then
 * checks that input it cannot represent gives an empty result.
 */
#include "base/z85.h"

#include <gtest/gtest.h>

namespace velorin::base {
namespace {

TEST(Z85, EncodesTheReferenceVector) {
    // The example of ZeroMQ RFC 32.
    const std::uint8_t bytes[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    auto text = z85_encode(bytes);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "HelloWorld");
}

TEST(Z85, RoundTripsEveryByteValue) {
    std::vector<std::uint8_t> bytes(256);
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(255 - i);
    auto text = z85_encode(bytes);
    ASSERT_TRUE(text);
    // 256 bytes form 64 groups of 4, each written as 5 characters: 64 * 5 = 320.
    EXPECT_EQ(text->size(), 320u);
    auto back = z85_decode(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, bytes);
}

TEST(Z85, EdgeGroupsUseTheAlphabetEnds) {
    const std::uint8_t zeros[4] = {0, 0, 0, 0};
    const std::uint8_t ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(*z85_encode(zeros), "00000");
    // 0xFFFFFFFF has the base-85 digits 82, 23, 54, 12, 0, which the alphabet writes as %, n, S,
    // c, 0.
    EXPECT_EQ(*z85_encode(ones), "%nSc0");
}

TEST(Z85, RefusesMalformedInput) {
    const std::uint8_t three[3] = {1, 2, 3};
    EXPECT_FALSE(z85_encode(three));
    EXPECT_FALSE(z85_decode("Hell"));       // not a multiple of 5
    EXPECT_FALSE(z85_decode("Hello Worl"));  // ' ' is not in the alphabet
    EXPECT_FALSE(z85_decode("#####"));       // 85^5 - 1 does not fit in 32 bits
}

}  // namespace
}  // namespace velorin::base
