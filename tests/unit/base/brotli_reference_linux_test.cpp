// The Brotli decoder against libbrotli, the reference: byte-for-byte agreement on streams that
// libbrotli's encoder makes from real files at every quality and several window sizes, on streams
// that exercise every dictionary transform and every literal context, and the same verdict
// (accept with equal output, or reject) on corrupted streams.
//
// The reference verdict is the one the brotli command-line tool gives: BrotliDecoderDecompressStream
// over the whole input must succeed and consume all of it, within the same output ceiling.
// (BrotliDecoderDecompress alone ignores bytes after the end of the stream, which we reject.)
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/brotli_decoder.h"
#include "base/brotli_dictionary.h"
#include "tests/unit/base/brotli_stream_writer.h"

namespace velorin::base {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::BrotliStreamWriter;

struct Verdict {
    bool ok = false;
    Bytes out;
};

Verdict reference_decode(const Bytes& in, std::size_t max_output) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    Verdict verdict;
    verdict.out.resize(max_output);
    std::size_t available_in = in.size();
    const std::uint8_t* next_in = in.data();
    std::size_t available_out = max_output;
    std::uint8_t* next_out = verdict.out.data();
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        state, &available_in, &next_in, &available_out, &next_out, nullptr);
    BrotliDecoderDestroyInstance(state);
    verdict.ok = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
    verdict.out.resize(max_output - available_out);
    return verdict;
}

Verdict our_decode(const Bytes& in, std::size_t max_output) {
    auto out = brotli_decompress(in, max_output);
    if (!out) {
        EXPECT_EQ(out.error().kind, ErrorKind::Parse);
        return {};
    }
    return {true, std::move(*out)};
}

Bytes compress(const Bytes& data, int quality, int lgwin, BrotliEncoderMode mode = BROTLI_MODE_GENERIC) {
    Bytes out(BrotliEncoderMaxCompressedSize(data.size()) + 1024);
    std::size_t size = out.size();
    const bool ok = BrotliEncoderCompress(quality, lgwin, mode, data.size(), data.data(), &size, out.data());
    EXPECT_TRUE(ok);
    out.resize(size);
    return out;
}

// ---- corpus ------------------------------------------------------------------------------------

std::optional<Bytes> read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// The first file (by name) with the extension and a size in range, from the first folder that
// has one. Host files differ between machines; the repository's own files come last.
std::optional<Bytes> find_file(const std::vector<std::string>& folders, const std::string& extension,
                               std::uintmax_t min_size, std::uintmax_t max_size) {
    for (const auto& folder : folders) {
        std::error_code error;
        std::vector<std::filesystem::path> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (entry.is_regular_file(error) && entry.path().extension() == extension) {
                const auto size = entry.file_size(error);
                if (!error && size >= min_size && size <= max_size) names.push_back(entry.path());
            }
        }
        std::sort(names.begin(), names.end());
        if (!names.empty()) return read_file(names.front());
    }
    return std::nullopt;
}

Bytes random_bytes(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    Bytes out(size);
    for (auto& byte : out) byte = static_cast<std::uint8_t>(random());
    return out;
}

// Over 16 MiB: log-like text lines with a 64 KiB run of random bytes after every MiB.
Bytes big_input() {
    std::mt19937_64 random(7932);
    std::string text;
    const std::size_t target = (std::size_t{16} << 20) + 4099;
    text.reserve(target + 256);
    char line[160];
    for (std::uint64_t i = 0; text.size() < target; ++i) {
        if (i % 12000 == 11999) {
            const Bytes noise = random_bytes(65536, i);
            text.append(noise.begin(), noise.end());
            continue;
        }
        std::snprintf(line, sizeof line, "2024-05-%02u %02u:%02u:%02u worker-%u GET /api/items/%u?page=%u took %u ms\n",
                      unsigned(1 + i % 28), unsigned(i / 3600 % 24), unsigned(i / 60 % 60), unsigned(i % 60),
                      unsigned(random() % 16), unsigned(random() % 100000), unsigned(random() % 50),
                      unsigned(random() % 2000));
        text += line;
    }
    text.resize(target);
    return Bytes(text.begin(), text.end());
}

std::optional<Bytes> load_corpus(const std::string& kind) {
    const std::string source = VELORIN_SOURCE_DIR;
    if (kind == "html") {
        return find_file({"/usr/share/doc/nodejs/api", "/usr/lib/node_modules/npm/docs/output/commands",
                          "/usr/share/doc/libxslt1-dev/html", source + "/www"},
                         ".html", 16 << 10, 128 << 10);
    }
    if (kind == "js") {
        return find_file({"/usr/lib/node_modules/npm/lib/commands", "/usr/lib/node_modules/npm/lib/utils",
                          "/usr/share/javascript/jquery", source + "/bridge"},
                         ".js", 16 << 10, 128 << 10);
    }
    if (kind == "elf") return read_file("/usr/bin/ls");
    if (kind == "english") return read_file("/usr/share/common-licenses/GPL-3");
    if (kind == "empty") return Bytes{};
    if (kind == "one_byte") return Bytes{'A'};
    if (kind == "random") return random_bytes(65536, 1);
    if (kind == "big") return big_input();
    return std::nullopt;
}

const std::optional<Bytes>& corpus(const std::string& kind) {
    static std::map<std::string, std::optional<Bytes>> cache;
    auto it = cache.find(kind);
    if (it == cache.end()) it = cache.emplace(kind, load_corpus(kind)).first;
    return it->second;
}

#define VELORIN_CORPUS_OR_SKIP(name, kind)                                                   \
    const auto& name##_maybe = corpus(kind);                                                 \
    if (!name##_maybe) {                                                                     \
        GTEST_SKIP() << "no " << (kind) << " file on this machine";                          \
    }                                                                                        \
    const Bytes& name = *name##_maybe

// ---- round trips at every quality and window ---------------------------------------------------

struct RoundTrip {
    std::string kind;
    int quality;
    int lgwin;
};

std::vector<RoundTrip> round_trips() {
    std::vector<RoundTrip> cases;
    for (const char* kind : {"html", "js", "elf", "english", "empty", "one_byte", "random"}) {
        for (int quality = 0; quality <= 11; ++quality) {
            for (int lgwin : {10, 16, 22, 24}) cases.push_back({kind, quality, lgwin});
        }
    }
    // The big input at a few fast qualities only.
    for (auto [quality, lgwin] : {std::pair{0, 24}, {1, 16}, {2, 10}, {5, 22}}) {
        cases.push_back({"big", quality, lgwin});
    }
    return cases;
}

class BrotliRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(BrotliRoundTrip, MatchesInputAndReference) {
    const RoundTrip& param = GetParam();
    VELORIN_CORPUS_OR_SKIP(data, param.kind);
    const Bytes stream = compress(data, param.quality, param.lgwin);
    // The exact size is within the ceiling; one byte less is not.
    const Verdict ours = our_decode(stream, data.size());
    ASSERT_TRUE(ours.ok);
    EXPECT_TRUE(ours.out == data) << "decoded output differs from the input";
    const Verdict reference = reference_decode(stream, data.size());
    ASSERT_TRUE(reference.ok);
    EXPECT_TRUE(reference.out == ours.out);
    if (!data.empty()) {
        EXPECT_FALSE(brotli_decompress(stream, data.size() - 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, BrotliRoundTrip, ::testing::ValuesIn(round_trips()),
                         [](const auto& info) {
                             return info.param.kind + "_q" + std::to_string(info.param.quality) + "_w" +
                                    std::to_string(info.param.lgwin);
                         });

// ---- encoder settings that change the stream's shape -------------------------------------------

struct EncoderSetting {
    const char* name;
    std::vector<std::pair<BrotliEncoderParameter, std::uint32_t>> parameters;
};

Bytes compress_with(const Bytes& data, const EncoderSetting& setting) {
    BrotliEncoderState* state = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
    for (const auto& [parameter, value] : setting.parameters) {
        EXPECT_TRUE(BrotliEncoderSetParameter(state, parameter, value)) << setting.name;
    }
    Bytes out(BrotliEncoderMaxCompressedSize(data.size()) + 1024);
    std::size_t available_in = data.size();
    const std::uint8_t* next_in = data.data();
    std::size_t available_out = out.size();
    std::uint8_t* next_out = out.data();
    EXPECT_TRUE(BrotliEncoderCompressStream(state, BROTLI_OPERATION_FINISH, &available_in, &next_in,
                                            &available_out, &next_out, nullptr));
    EXPECT_TRUE(BrotliEncoderIsFinished(state));
    BrotliEncoderDestroyInstance(state);
    out.resize(out.size() - available_out);
    return out;
}

TEST(BrotliReference, EncoderSettings) {
    std::vector<EncoderSetting> settings;
    // Every NPOSTFIX with the largest NDIRECT it allows, and none (RFC 7932 section 4).
    for (std::uint32_t postfix = 0; postfix <= 3; ++postfix) {
        for (std::uint32_t direct : {0u, 15u << postfix}) {
            for (std::uint32_t quality : {5u, 11u}) {
                settings.push_back({"distance parameters",
                                    {{BROTLI_PARAM_QUALITY, quality},
                                     {BROTLI_PARAM_NPOSTFIX, postfix},
                                     {BROTLI_PARAM_NDIRECT, direct}}});
            }
        }
    }
    for (std::uint32_t mode : {BROTLI_MODE_TEXT, BROTLI_MODE_FONT}) {
        settings.push_back({"mode", {{BROTLI_PARAM_QUALITY, 11}, {BROTLI_PARAM_MODE, mode}}});
    }
    settings.push_back({"no literal context modelling",
                        {{BROTLI_PARAM_QUALITY, 9}, {BROTLI_PARAM_DISABLE_LITERAL_CONTEXT_MODELING, 1}}});
    settings.push_back({"small blocks", {{BROTLI_PARAM_QUALITY, 9}, {BROTLI_PARAM_LGBLOCK, 16}}});
    settings.push_back({"large blocks", {{BROTLI_PARAM_QUALITY, 9}, {BROTLI_PARAM_LGBLOCK, 24}}});

    int checked = 0;
    for (const char* kind : {"html", "elf"}) {
        const auto& file = corpus(kind);
        if (!file) continue;
        const Bytes data(file->begin(), file->begin() + std::min<std::size_t>(file->size(), 48 << 10));
        for (const auto& setting : settings) {
            SCOPED_TRACE(std::string(kind) + ": " + setting.name);
            const Bytes stream = compress_with(data, setting);
            const Verdict ours = our_decode(stream, data.size());
            ASSERT_TRUE(ours.ok);
            EXPECT_TRUE(ours.out == data);
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

// ---- flushes and metadata blocks ---------------------------------------------------------------

// Compresses in 4 KiB steps, flushing after each; at every flush point (a byte boundary after an
// empty metadata block) the encoder adds a metadata block of its own and we splice in another.
TEST(BrotliReference, FlushesAndMetadataBlocks) {
    VELORIN_CORPUS_OR_SKIP(data, "english");
    BrotliEncoderState* state = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
    BrotliEncoderSetParameter(state, BROTLI_PARAM_QUALITY, 6);
    BrotliEncoderSetParameter(state, BROTLI_PARAM_LGWIN, 18);
    Bytes stream;
    const auto run = [&](BrotliEncoderOperation operation, const std::uint8_t* input, std::size_t size) {
        std::size_t available_in = size;
        const std::uint8_t* next_in = input;
        do {
            std::uint8_t buffer[65536];
            std::size_t available_out = sizeof buffer;
            std::uint8_t* next_out = buffer;
            ASSERT_TRUE(BrotliEncoderCompressStream(state, operation, &available_in, &next_in,
                                                    &available_out, &next_out, nullptr));
            stream.insert(stream.end(), buffer, next_out);
        } while (available_in > 0 || BrotliEncoderHasMoreOutput(state));
    };
    const std::string note = "this metadata block carries no output";
    int spliced = 0;
    for (std::size_t offset = 0; offset < data.size(); offset += 4096) {
        const std::size_t size = std::min<std::size_t>(4096, data.size() - offset);
        run(BROTLI_OPERATION_FLUSH, data.data() + offset, size);
        run(BROTLI_OPERATION_EMIT_METADATA, reinterpret_cast<const std::uint8_t*>(note.data()), note.size());
        const Bytes ours = BrotliStreamWriter().metadata(Bytes(offset % 700 + 1, 0x5A)).bytes();
        stream.insert(stream.end(), ours.begin(), ours.end());
        ++spliced;
    }
    run(BROTLI_OPERATION_FINISH, nullptr, 0);
    BrotliEncoderDestroyInstance(state);
    ASSERT_GT(spliced, 5);

    const Verdict reference = reference_decode(stream, data.size());
    ASSERT_TRUE(reference.ok);
    ASSERT_TRUE(reference.out == data);
    const Verdict ours = our_decode(stream, data.size());
    ASSERT_TRUE(ours.ok);
    EXPECT_TRUE(ours.out == data);
}

// ---- the test tables of the portable tests -----------------------------------------------------

TEST(BrotliReference, AgreesWithThePortableTestTables) {
    for (const auto& stream : testing::known_streams()) {
        SCOPED_TRACE(stream.name);
        const Verdict reference = reference_decode(stream.bytes, 1 << 16);
        ASSERT_TRUE(reference.ok);
        EXPECT_EQ(std::string(reference.out.begin(), reference.out.end()), stream.text);
    }
    for (const auto& stream : testing::hand_built_streams()) {
        SCOPED_TRACE(stream.name);
        const Verdict reference = reference_decode(stream.bytes, 1 << 16);
        ASSERT_TRUE(reference.ok);
        EXPECT_EQ(std::string(reference.out.begin(), reference.out.end()), stream.expected);
    }
    for (const auto& stream : testing::malformed_streams()) {
        SCOPED_TRACE(stream.name);
        EXPECT_FALSE(reference_decode(stream.bytes, 1 << 16).ok);
    }
    const Bytes expanding = testing::expanding_stream(2);
    EXPECT_FALSE(reference_decode(expanding, 1 << 20).ok);
    const Verdict full = reference_decode(expanding, std::size_t{32} << 20);
    ASSERT_TRUE(full.ok);
    EXPECT_EQ(full.out.size(), std::size_t{32} << 20);
}

// ---- every dictionary transform ----------------------------------------------------------------

// Copy length code (RFC 7932 section 5) for 4..24 with insert length 0 and an explicit distance.
struct CopyCode {
    unsigned command;
    unsigned extra_bits;
    unsigned extra;
};

CopyCode copy_code(unsigned length) {
    if (length <= 9) return {128 + length - 2, 0, 0};
    static constexpr unsigned kBase[] = {10, 12, 14, 18, 22};
    static constexpr unsigned kExtra[] = {1, 1, 2, 2, 3};
    unsigned code = 4;
    while (length < kBase[code]) --code;
    return {192 + code, kExtra[code], length - kBase[code]};
}

// One meta-block: dictionary word `index` of `length` under transform `transform`, then "xxx".
Bytes dictionary_stream(unsigned length, unsigned index, unsigned transform, std::size_t mlen) {
    const unsigned word_id = index + (transform << kBrotliWordBits[length]);
    const auto distance = BrotliStreamWriter::distance_bits(1 + word_id);  // nothing out yet
    const CopyCode copy = copy_code(length);
    const unsigned insert3 = BrotliStreamWriter::command_code(3, 2, true);
    BrotliStreamWriter w;
    w.window(16).compressed_header(mlen, true);
    testing::write_plain_header(w, {'x'}, {copy.command, insert3}, {distance.code});
    w.simple_symbol({copy.command, insert3}, copy.command).bits(copy.extra, copy.extra_bits);
    w.bits(distance.extra, distance.extra_bits);
    w.simple_symbol({copy.command, insert3}, insert3);
    return w.pad().bytes();
}

TEST(BrotliReference, EveryTransformOfDictionaryWords) {
    // Per length: the first and last word, plus words that start with a two- and a three-byte
    // UTF-8 sequence and one with such a sequence later on, for the uppercase transforms.
    std::map<unsigned, std::vector<unsigned>> words;
    for (unsigned length = kBrotliMinWordLength; length <= kBrotliMaxWordLength; ++length) {
        const unsigned count = 1u << kBrotliWordBits[length];
        auto& list = words[length];
        list = {0, count - 1};
        const auto word = [&](unsigned i) { return kBrotliDictionary + kBrotliWordOffsets[length] + i * length; };
        const auto find = [&](auto predicate) {
            for (unsigned i = 0; i < count; ++i) {
                if (predicate(word(i))) {
                    list.push_back(i);
                    return;
                }
            }
        };
        find([](const std::uint8_t* w) { return w[0] >= 0xC0 && w[0] < 0xE0; });
        find([](const std::uint8_t* w) { return w[0] >= 0xE0; });
        find([&](const std::uint8_t* w) { return w[0] < 0x80 && std::any_of(w, w + length, [](std::uint8_t b) { return b >= 0xC0; }); });
    }

    int compared = 0;
    for (unsigned transform = 0; transform < 121; ++transform) {
        for (const auto& [length, indexes] : words) {
            // The output length depends on the transform and word length only: MLEN is right
            // when the reference decodes both commands, the word and then "xxx".
            std::size_t mlen = 0;
            for (std::size_t guess = 3; guess <= 3 + 5 + kBrotliMaxWordLength + 8 && mlen == 0; ++guess) {
                const Verdict probe = reference_decode(dictionary_stream(length, indexes[0], transform, guess), 256);
                const std::string out(probe.out.begin(), probe.out.end());
                if (probe.ok && out.size() >= 3 && out.ends_with("xxx")) mlen = guess;
            }
            ASSERT_NE(mlen, 0u) << "transform " << transform << " length " << length;
            for (unsigned index : indexes) {
                SCOPED_TRACE("transform " + std::to_string(transform) + " length " + std::to_string(length) +
                             " word " + std::to_string(index));
                const Bytes stream = dictionary_stream(length, index, transform, mlen);
                const Verdict reference = reference_decode(stream, 256);
                ASSERT_TRUE(reference.ok);
                const Verdict ours = our_decode(stream, 256);
                ASSERT_TRUE(ours.ok);
                ASSERT_EQ(std::string(ours.out.begin(), ours.out.end()),
                          std::string(reference.out.begin(), reference.out.end()));
                ++compared;
            }
            // One past the last transform is rejected by both.
            if (transform == 120) {
                const Bytes bad = dictionary_stream(length, indexes[0], 121, mlen);
                EXPECT_FALSE(reference_decode(bad, 256).ok);
                EXPECT_FALSE(our_decode(bad, 256).ok);
            }
        }
    }
    EXPECT_GT(compared, 121 * 21 * 2);
}

// ---- every literal context of every context mode -----------------------------------------------

constexpr unsigned kContextRounds = 768;

// For each context mode, meta-block pairs: two stored bytes (p2, p1), then one literal from a
// meta-block whose 64 literal trees each produce their own index, so the output shows the context
// id the decoder computed (RFC 7932 section 7.1). Every value of p1 with p2 = 0, every value of p2
// with p1 = 0 (zero is class 0 in every table, so nothing masks a wrong entry), then random pairs.
Bytes context_stream(unsigned mode) {
    std::mt19937 random(mode);
    BrotliStreamWriter w;
    w.window(16);
    for (unsigned round = 0; round < kContextRounds; ++round) {
        const auto varied = static_cast<std::uint8_t>(round & 0xFF);
        std::uint8_t p1 = round < 256 ? varied : 0;
        std::uint8_t p2 = round < 256 ? 0 : varied;
        if (round >= 512) {
            p1 = static_cast<std::uint8_t>(random());
            p2 = static_cast<std::uint8_t>(random());
        }
        const std::uint8_t stored[2] = {p2, p1};
        w.uncompressed(std::span<const std::uint8_t>(stored, 2));
        w.compressed_header(1, round + 1 == kContextRounds);
        w.var_count(1).var_count(1).var_count(1).bits(0, 2).bits(0, 4);
        w.bits(mode, 2);
        w.var_count(64).bits(0, 1).uniform_code(6);  // context map: context i -> tree i
        for (unsigned i = 0; i < 64; ++i) w.uniform_symbol(6, i);
        w.bits(0, 1);
        w.var_count(1);
        for (unsigned tree = 0; tree < 64; ++tree) w.simple_code(256, {tree});
        w.simple_code(704, {BrotliStreamWriter::command_code(1, 2, true)});
        w.simple_code(64, {0});
    }
    return w.pad().bytes();
}

TEST(BrotliReference, EveryLiteralContext) {
    for (unsigned mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE("context mode " + std::to_string(mode));
        const Bytes stream = context_stream(mode);
        const Verdict reference = reference_decode(stream, 1 << 16);
        ASSERT_TRUE(reference.ok);
        ASSERT_EQ(reference.out.size(), kContextRounds * 3);
        const Verdict ours = our_decode(stream, 1 << 16);
        ASSERT_TRUE(ours.ok);
        for (std::size_t round = 0; round < kContextRounds; ++round) {
            EXPECT_EQ(ours.out[3 * round + 2], reference.out[3 * round + 2])
                << "p2 " << int(ours.out[3 * round]) << " p1 " << int(ours.out[3 * round + 1]);
        }
    }
}

// ---- corrupted streams: same verdict as the reference -------------------------------------------

TEST(BrotliReference, SameVerdictOnCorruptedStreams) {
    constexpr std::size_t kCeiling = std::size_t{4} << 20;
    std::vector<Bytes> bases;
    for (const char* kind : {"english", "html", "elf"}) {
        const auto& data = corpus(kind);
        if (!data) continue;
        const Bytes sample(data->begin(), data->begin() + std::min<std::size_t>(data->size(), 24 << 10));
        for (auto [quality, lgwin] : {std::pair{1, 16}, {5, 22}, {9, 10}, {11, 24}}) {
            bases.push_back(compress(sample, quality, lgwin));
        }
    }
    for (const auto& stream : testing::hand_built_streams()) bases.push_back(stream.bytes);
    bases.push_back(testing::known_streams()[3].bytes);

    std::mt19937_64 random(20240601);
    std::vector<Bytes> cases;
    for (const Bytes& base : bases) {
        for (std::size_t i = 0; i < 40; ++i) {  // truncations
            cases.emplace_back(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(random() % base.size()));
        }
        for (std::size_t i = 0; i < 200; ++i) {  // one to three bit flips
            Bytes flipped = base;
            for (std::size_t n = 1 + random() % 3; n > 0; --n) {
                const std::size_t bit = random() % (flipped.size() * 8);
                flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            }
            cases.push_back(std::move(flipped));
        }
        for (std::size_t i = 0; i < 60; ++i) {  // flips in the headers near the start
            Bytes flipped = base;
            const std::size_t bit = random() % std::min<std::size_t>(flipped.size() * 8, 96);
            flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            cases.push_back(std::move(flipped));
        }
        for (unsigned window = 0; window < 128; ++window) {  // every window-bits pattern
            Bytes rewritten = base;
            rewritten[0] = static_cast<std::uint8_t>((rewritten[0] & 0x80) | window);
            cases.push_back(std::move(rewritten));
        }
        Bytes extended = base;  // a byte after the end
        extended.push_back(0);
        cases.push_back(std::move(extended));
    }
    for (std::size_t i = 0; i < 3000; ++i) {  // random bytes
        cases.push_back(random_bytes(1 + random() % 40, random()));
    }

    int accepted = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Verdict reference = reference_decode(cases[i], kCeiling);
        const Verdict ours = our_decode(cases[i], kCeiling);
        ASSERT_EQ(ours.ok, reference.ok) << "case " << i << " of " << cases.size();
        if (ours.ok) {
            ASSERT_TRUE(ours.out == reference.out) << "case " << i;
            ++accepted;
        }
    }
    // Bit flips in literal data often still decode: both sides must see some of each verdict.
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, static_cast<int>(cases.size()));
    RecordProperty("cases", static_cast<int>(cases.size()));
    RecordProperty("accepted", accepted);
}

}  // namespace
}  // namespace velorin::base
