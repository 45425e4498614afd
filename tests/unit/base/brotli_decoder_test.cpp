// Brotli decoder behaviour that needs no reference library: known streams, hand-built streams
// for the features an encoder does not choose on request, malformed input, and the size ceiling.
// The comparisons against libbrotli are in brotli_reference_linux_test.cpp.
#include "base/brotli_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/brotli_dictionary.h"
#include "tests/unit/base/brotli_stream_writer.h"

namespace velorin::base {
namespace {

using testing::BrotliStreamWriter;
using testing::HandBuiltStream;
using testing::known_streams;
using testing::malformed_streams;

// Building the string from the iterator pair keeps the full length, zero bytes included, and lets
// a failed EXPECT_EQ print readable text.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The default ceiling, 1 << 26, is 64 MiB, the same value that DefaultCeilingIs64MiB expects from
// BrotliLimits.
Result<std::vector<std::uint8_t>> decode(const std::vector<std::uint8_t>& in,
                                         std::size_t max_output = std::size_t{1} << 26) {
    return brotli_decompress(in, max_output);
}

TEST(BrotliDecoder, DecodesKnownStreams) {
    for (const auto& stream : known_streams()) {
        SCOPED_TRACE(stream.name);
        const auto out = decode(stream.bytes);
        // ASSERT rather than EXPECT, because the next line dereferences the result. The first
        // stream that fails therefore ends the whole loop.
        ASSERT_TRUE(out) << out.error().debug();
        EXPECT_EQ(text_of(*out), stream.text);
    }
}

TEST(BrotliDecoder, DecodesHandBuiltStreams) {
    // Checks the dictionary table first, so a wrong table shows up here and not as a puzzling text
    // mismatch below. The explicit length 4 is needed because the words run on without
    // terminators.
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(kBrotliDictionary), 4), "time");
    for (const auto& stream : testing::hand_built_streams()) {
        SCOPED_TRACE(stream.name);
        const auto out = decode(stream.bytes);
        ASSERT_TRUE(out) << out.error().debug();
        EXPECT_EQ(text_of(*out), stream.expected);
    }
}

TEST(BrotliDecoder, AcceptsEveryWindowSize) {
    // 10 to 24 is the full range of window sizes in RFC 7932. The payload stays the same, so only
    // the window header differs between rounds.
    for (unsigned lgwin = 10; lgwin <= 24; ++lgwin) {
        SCOPED_TRACE(lgwin);
        const auto out = decode(BrotliStreamWriter().window(lgwin).uncompressed("x").last_empty().bytes());
        ASSERT_TRUE(out) << out.error().debug();
        EXPECT_EQ(text_of(*out), "x");
    }
}

TEST(BrotliDecoder, RejectsMalformedStreams) {
    for (const auto& stream : malformed_streams()) {
        SCOPED_TRACE(stream.name);
        const auto out = decode(stream.bytes);
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error().kind, ErrorKind::Parse);
        // The message must match exactly, so rewording a decoder error means updating the stream
        // table too.
        EXPECT_EQ(out.error().message, stream.message);
    }
}

TEST(BrotliDecoder, EveryPrefixOfAStreamIsRejected) {
    for (const auto& stream : known_streams()) {
        // Starts at 0 to cover empty input and stops before the full size, which would decode. A
        // 5-byte stream gives prefixes of 0 to 4 bytes.
        for (std::size_t size = 0; size < stream.bytes.size(); ++size) {
            SCOPED_TRACE(std::string(stream.name) + " cut to " + std::to_string(size));
            const std::vector<std::uint8_t> prefix(stream.bytes.begin(), stream.bytes.begin() + size);
            EXPECT_FALSE(decode(prefix));
        }
    }
}

TEST(BrotliDecoder, OutputCeilingStopsAnExpandingStream) {
    // 2 x 16 MiB from a few dozen bytes.
    const auto stream = testing::expanding_stream(2);
    ASSERT_LT(stream.size(), 64u);
    constexpr std::size_t kSize = std::size_t{32} << 20;

    const auto small = brotli_decompress(stream, 1 << 20);
    ASSERT_FALSE(small);
    EXPECT_EQ(small.error().kind, ErrorKind::Parse);
    EXPECT_EQ(small.error().message, "brotli: decompressed size exceeds the limit");
    // With the exact-size call below, this pins the limit as inclusive: 33,554,431 bytes is too
    // small, 33,554,432 is enough.
    EXPECT_FALSE(brotli_decompress(stream, kSize - 1));

    const auto exact = brotli_decompress(stream, kSize);
    ASSERT_TRUE(exact) << exact.error().debug();
    ASSERT_EQ(exact->size(), kSize);
    // std::count returns a signed type, hence the cast. A count equal to the size proves that
    // every byte is 'x'.
    EXPECT_EQ(std::count(exact->begin(), exact->end(), 'x'), static_cast<std::ptrdiff_t>(kSize));
}

TEST(BrotliDecoder, DefaultCeilingIs64MiB) {
    EXPECT_EQ(BrotliLimits{}.max_output, std::size_t{64} << 20);
    // No limit is passed, so the default applies. Five 16 MiB blocks exceed 64 MiB, while four
    // would fit exactly.
    const auto out = brotli_decompress(testing::expanding_stream(5));  // 80 MiB
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message, "brotli: decompressed size exceeds the limit");
}

}  // namespace
}  // namespace velorin::base
