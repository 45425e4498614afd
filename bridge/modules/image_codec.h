// Encoded images (PNG, ICO) to straight RGBA pixels. The container is checked here; the pixels are
// decoded by the system's own codecs: gdk-pixbuf on Linux, the Windows Imaging Component on
// Windows.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"

namespace velorin::bridge {

enum class ImageFormat { Png, Ico };

struct DecodedImage {
    std::vector<std::uint8_t> rgba;  // straight RGBA, rows top to bottom, no padding
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Images larger than this are refused before any pixel is decoded: a few hundred bytes of
// compressed data can claim gigabytes of pixels.
inline constexpr std::uint32_t kMaxImageSide = 16384;
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 26;  // 256 MiB of RGBA

// Fails with "the image is too large: <w>x<h> pixels" past the limits above, and with "the image
// is empty: ..." when a side is 0.
Result<void> check_image_size(std::uint64_t width, std::uint64_t height);

// Decodes PNG data, or the largest image of ICO data. Anything else fails with "unsupported
// image format: expected PNG or ICO data".
Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes);

// The system codec's part: the bytes are a PNG or ICO whose sizes passed the checks.
Result<DecodedImage> decode_with_system_codec(std::span<const std::uint8_t> bytes,
                                              ImageFormat format);

}  // namespace velorin::bridge
