// Brotli decompression (RFC 7932) of a whole stream held in memory.
//
// The embedded page assets are stored as Brotli streams and decoded on every request, so the
// decoder works on one complete input and produces one complete output, with a ceiling on the
// output size. It carries its own decoder because the Windows build has no packaged library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"

namespace velorin::base {

struct BrotliLimits {
    // Largest decompressed size accepted; a stream that would produce more is an error.
    std::size_t max_output = std::size_t{64} << 20;
};

// Decodes one complete Brotli stream. Every malformed input (bad header, invalid prefix code,
// out-of-range distance, truncation, non-zero padding, bytes after the last meta-block) yields
// ErrorKind::Parse with a short message, as does output beyond max_output.
Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> in,
                                                    std::size_t max_output);

Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> in,
                                                    const BrotliLimits& limits = {});

}  // namespace velorin::base
