// libFuzzer target for the Brotli decoder, differential against libbrotli.
//
// The input is taken as a Brotli stream and decoded by both under the same output ceiling. Beyond
// "no crash, no sanitizer report, no hang" the target checks that both give the same verdict and,
// when both accept, the same bytes. The reference verdict is the command-line tool's:
// BrotliDecoderDecompressStream succeeds and consumes the whole input.
#include <brotli/decode.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "base/brotli_decoder.h"

namespace {

constexpr std::size_t kCeiling = std::size_t{1} << 20;

[[noreturn]] void report(const char* what) {
    std::fprintf(stderr, "brotli_fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto ours = velorin::base::brotli_decompress(std::span(data, size), kCeiling);

    static std::vector<std::uint8_t> reference(kCeiling);
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    std::size_t available_in = size;
    const std::uint8_t* next_in = data;
    std::size_t available_out = kCeiling;
    std::uint8_t* next_out = reference.data();
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        state, &available_in, &next_in, &available_out, &next_out, nullptr);
    BrotliDecoderDestroyInstance(state);
    const bool reference_ok = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
    const std::size_t reference_size = kCeiling - available_out;

    if (ours.has_value() != reference_ok) {
        report(reference_ok ? "rejected a stream libbrotli accepts"
                            : "accepted a stream libbrotli rejects");
    }
    if (reference_ok) {
        if (ours->size() != reference_size ||
            (reference_size != 0 && std::memcmp(ours->data(), reference.data(), reference_size) != 0)) {
            report("output differs from libbrotli");
        }
    } else if (ours.error().kind != velorin::ErrorKind::Parse || ours.error().message.empty()) {
        report("error without kind Parse or message");
    }
    return 0;
}
