/*
 * Pairs raw pixels with their dimensions after a length check, without copying them.
 */
#include "manifest/icon.h"

#include <string>

namespace velorin::manifest {

Result<Icon> make_icon(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    // Widened before multiplying: in 32 bits, 65536x65536 would wrap to 0 and match an empty
    // buffer.
    const std::uint64_t expected = std::uint64_t{width} * height * 4;
    if (rgba.size() != expected)
        return fail(ErrorKind::InvalidInput,
                    "invalid icon: the RGBA buffer has " + std::to_string(rgba.size()) +
                        " bytes, expected " + std::to_string(expected) + " for " +
                        std::to_string(width) + "x" + std::to_string(height));
    // The caller's pixels must outlive the icon.
    return Icon{rgba, width, height};
}

}  // namespace velorin::manifest
