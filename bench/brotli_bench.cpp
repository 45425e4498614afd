// Brotli decode throughput: our decoder against libbrotli on the same streams.
//
// Each corpus file is compressed once with libbrotli at several qualities; each stream is then
// decoded by both decoders, and throughput is output bytes per second. Ours returns a freshly
// allocated vector per call, as the program uses it; libbrotli's one-shot call writes into a buffer
// allocated once. After the runs a table gives ours / libbrotli per stream, from the best
// repetition of each (repetitions and random interleaving damp the noise of a shared machine):
//
//   brotli_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/brotli_decoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives nullopt when the file cannot be opened, so that callers can leave it out of the corpus; an
// empty file gives an empty vector.
std::optional<Bytes> read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// The first file by name with the extension and a size in range, from the first folder with one.
std::optional<Bytes> find_file(const std::vector<std::string>& folders, const std::string& extension,
                               std::uintmax_t min_size, std::uintmax_t max_size) {
    for (const auto& folder : folders) {
        std::error_code error;
        std::vector<std::filesystem::path> names;
        // With the error_code overload a missing folder yields an end iterator instead of an
        // exception, so the search moves on to the next folder.
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (entry.is_regular_file(error) && entry.path().extension() == extension) {
                const auto size = entry.file_size(error);
                if (!error && size >= min_size && size <= max_size) names.push_back(entry.path());
            }
        }
        // Directory order is unspecified; sorting makes the choice repeatable on the same machine.
        std::sort(names.begin(), names.end());
        // The first folder with a match ends the search, even if reading the chosen file then
        // fails.
        if (!names.empty()) return read_file(names.front());
    }
    return std::nullopt;
}

// The fixed seed gives the same bytes on each run, so figures from different runs compare the same
// input. Each byte is the low 8 bits of one generator output.
Bytes random_bytes(std::size_t size) {
    std::mt19937_64 random(1);
    Bytes out(size);
    for (auto& byte : out) byte = static_cast<std::uint8_t>(random());
    return out;
}

// 16 MiB of log-like text with runs of random bytes, as in the decoder's tests.
Bytes big_input() {
    std::mt19937_64 random(7932);
    std::string text;
    const std::size_t target = std::size_t{16} << 20;
    text.reserve(target + 256);
    char line[160];
    for (std::uint64_t i = 0; text.size() < target; ++i) {
        // Steps 11999, 23999 and so on append 64 KiB of random bytes instead of a line, which
        // mixes incompressible stretches into the text.
        if (i % 12000 == 11999) {
            for (int k = 0; k < 65536; ++k) text += static_cast<char>(random());
            continue;
        }
        // The step number doubles as the clock, one second per line: i = 3661 gives 01:01:01. The
        // day does not follow that clock but changes with each step, here to 3661 % 28 + 1 = 22.
        std::snprintf(line, sizeof line, "2024-05-%02u %02u:%02u:%02u worker-%u GET /api/items/%u?page=%u took %u ms\n",
                      unsigned(1 + i % 28), unsigned(i / 3600 % 24), unsigned(i / 60 % 60), unsigned(i % 60),
                      unsigned(random() % 16), unsigned(random() % 100000), unsigned(random() % 50),
                      unsigned(random() % 2000));
        text += line;
    }
    // The last append can overshoot the target, by part of a line or of a random run, so the text
    // is cut to exactly 16 MiB.
    text.resize(target);
    return Bytes(text.begin(), text.end());
}

// One input and the settings to compress it with; each quality yields a stream of its own. lgwin
// is the base-2 logarithm of the Brotli window, so 22 lets matches reach back about 4 MiB and 24
// about 16 MiB.
struct CorpusFile {
    std::string name;
    Bytes data;
    std::vector<int> qualities;
    int lgwin;
};

// Inputs taken from the system are left out when not found, so the list depends on the machine;
// "random" and "big" are generated and always present.
std::vector<CorpusFile> corpus() {
    std::vector<CorpusFile> files;
    const std::vector<int> all = {1, 5, 9, 11};
    const auto html = find_file({"/usr/share/doc/nodejs/api", "/usr/lib/node_modules/npm/docs/output/commands",
                                 "/usr/share/doc/libxslt1-dev/html"},
                                ".html", 16 << 10, 128 << 10);
    // Cutting 607 bytes from the front needs no length check, because find_file accepts only files
    // of at least 16 KiB.
    if (html) {
        files.push_back({"html", *html, all, 22});
        // About the size of the embedded start page, where per-call costs dominate.
        files.push_back({"page", Bytes(html->begin(), html->begin() + 607), all, 22});
    }
    if (auto js = find_file({"/usr/lib/node_modules/npm/lib/commands", "/usr/lib/node_modules/npm/lib/utils",
                             "/usr/share/javascript/jquery"},
                            ".js", 16 << 10, 128 << 10)) {
        files.push_back({"js", *js, all, 22});
    }
    if (auto elf = read_file("/usr/bin/ls")) files.push_back({"elf", *elf, all, 22});
    if (auto english = read_file("/usr/share/common-licenses/GPL-3")) {
        files.push_back({"english", *english, all, 22});
    }
    files.push_back({"random", random_bytes(256 << 10), {1, 9}, 22});
    files.push_back({"big", big_input(), {1, 5}, 24});
    return files;
}

Bytes compress(const Bytes& data, int quality, int lgwin) {
    Bytes out(BrotliEncoderMaxCompressedSize(data.size()) + 1024);
    std::size_t size = out.size();
    // size goes in as the buffer's capacity and comes back as the length of the stream, hence the
    // resize below.
    if (!BrotliEncoderCompress(quality, lgwin, BROTLI_MODE_GENERIC, data.size(), data.data(), &size,
                               out.data())) {
        std::fprintf(stderr, "brotli_bench: compression failed\n");
        std::exit(1);
    }
    out.resize(size);
    return out;
}

// Prints the usual console output, then the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Aggregates such as mean and median are reported as runs too; they and failed runs
            // must not enter the best figure.
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end()) continue;
            // A name seen for the first time starts at 0, so its first figure replaces that.
            double& best = m_best[run.run_name.function_name];
            best = std::max(best, static_cast<double>(it->second));
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-28s %14s %14s %8s\n", "stream", "ours MB/s", "libbrotli MB/s", "ratio");
        // 1e9 means that no ratio has been found yet; the closing line is then left out.
        double worst = 1e9;
        for (const auto& [name, ours] : m_best) {
            if (!name.ends_with("/ours")) continue;
            // Drops the 5 characters of "/ours" to find the partner: "html/q5/ours" is compared
            // with "html/q5/libbrotli". A stream without a usable figure for both gets no row.
            const std::string stream = name.substr(0, name.size() - 5);
            const auto reference = m_best.find(stream + "/libbrotli");
            if (reference == m_best.end() || reference->second <= 0) continue;
            const double ratio = ours / reference->second;
            worst = std::min(worst, ratio);
            std::printf("%-28s %14.1f %14.1f %8.2f\n", stream.c_str(), ours / 1e6, reference->second / 1e6, ratio);
        }
        if (worst < 1e9) std::printf("lowest ratio: %.2f\n", worst);
    }

private:
    std::map<std::string, double> m_best;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    // The benchmarks registered below keep pointers into this vector and run later, so it must
    // neither change nor go away before they finish.
    static std::vector<CorpusFile> files = corpus();
    for (const CorpusFile& file : files) {
        for (int quality : file.qualities) {
            // Both lambdas share this one stream; the shared_ptr keeps it alive after the loop
            // body ends, until the benchmarks run.
            auto stream = std::make_shared<Bytes>(compress(file.data, quality, file.lgwin));
            const std::string name = file.name + "/q" + std::to_string(quality);
            const std::size_t size = file.data.size();
            const Bytes* expected = &file.data;
            benchmark::RegisterBenchmark((name + "/ours").c_str(), [stream, size, expected](benchmark::State& state) {
                // Compared once, outside the timed loop, so the check does not count towards the
                // throughput. A mismatch marks the run as failed, which keeps it out of the ratio
                // table.
                const auto check = velorin::base::brotli_decompress(*stream, size);
                if (!check || *check != *expected) {
                    state.SkipWithError("decode mismatch");
                    return;
                }
                for (auto _ : state) {
                    auto out = velorin::base::brotli_decompress(*stream, size);
                    benchmark::DoNotOptimize(out);
                }
                state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
            });
            benchmark::RegisterBenchmark((name + "/libbrotli").c_str(), [stream, size](benchmark::State& state) {
                Bytes out(size);
                for (auto _ : state) {
                    // The decoder overwrites out_size with the number of bytes written, so the
                    // capacity has to be set again before each call.
                    std::size_t out_size = out.size();
                    const auto result =
                        BrotliDecoderDecompress(stream->size(), stream->data(), &out_size, out.data());
                    benchmark::DoNotOptimize(result);
                    // Makes the compiler assume that memory is read here, so it cannot drop the
                    // writes to the reused buffer.
                    benchmark::ClobberMemory();
                }
                state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
            });
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
