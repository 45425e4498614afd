// libFuzzer target for image decoding in the image module (bridge/modules/image_codec.h): the
// PNG and ICO container checks of our own and the system codec behind them (gdk-pixbuf here).
//
// Input: the bytes of an image as a page hands them over. Beyond "no crash, no sanitizer report",
// the target checks:
//   - a decoded image has both sides within the limits, and exactly width × height × 4 bytes;
//   - a decoded PNG has the size its IHDR chunk declares;
//   - an image the module makes from the bytes agrees with the decoding;
//   - a refusal has a message.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "bridge/modules/image.h"
#include "bridge/modules/image_codec.h"
#include "fuzz/fuzz_check.h"

namespace {

std::uint32_t big_endian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velorin::bridge;
    using velorin::fuzz::check;
    const std::span<const std::uint8_t> bytes(data, size);
    const auto decoded = decode_image(bytes);
    if (!decoded) {
        check(!decoded.error().message.empty(), "a refusal has a message");
        check(!image_from_bytes(bytes).has_value(), "the module refuses what the decoder refuses");
        return 0;
    }
    check(decoded->width > 0 && decoded->height > 0 && decoded->width <= kMaxImageSide &&
              decoded->height <= kMaxImageSide &&
              std::uint64_t{decoded->width} * decoded->height <= kMaxImagePixels,
          "a decoded image is within the limits",
          std::to_string(decoded->width) + "x" + std::to_string(decoded->height));
    check(decoded->rgba.size() == std::uint64_t{decoded->width} * decoded->height * 4,
          "a decoded image has width x height x 4 bytes");
    static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= 24 && std::equal(std::begin(kPng), std::end(kPng), data) &&
        std::string(data + 12, data + 16) == "IHDR")
        check(decoded->width == big_endian32(data + 16) && decoded->height == big_endian32(data + 20),
              "a decoded PNG has the size its header declares");
    const auto image = image_from_bytes(bytes);
    check(image.has_value() && (*image)->width() == decoded->width &&
              (*image)->height() == decoded->height && *(*image)->rgba() == decoded->rgba,
          "the module's image is the decoding");
    return 0;
}
