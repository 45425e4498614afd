// Window icons as raw pixels.
#pragma once

#include <cstdint>
#include <algorithm>
#include <span>

#include "base/error.h"

namespace velorin::manifest {

// Straight (not premultiplied) RGBA, rows top to bottom, no padding. The pixels are referenced,
// not owned: the default window icon points into the program's read-only data.
struct Icon {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const Icon& a, const Icon& b) {
        return a.width == b.width && a.height == b.height && a.rgba.size() == b.rgba.size() &&
               (a.rgba.data() == b.rgba.data() ||
                std::equal(a.rgba.begin(), a.rgba.end(), b.rgba.begin()));
    }
};

// A buffer whose length is not width × height × 4 is refused.
Result<Icon> make_icon(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

}  // namespace velorin::manifest
