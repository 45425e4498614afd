// Sizes, positions and rectangles in physical pixels, the unit in which the core and the window
// system speak of windows and monitors.
#pragma once

#include <cstdint>
#include <optional>

namespace velorin::platform {

struct PixelRect {
    std::int32_t x = 0, y = 0;
    std::int32_t width = 0, height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The frame around the client area of a decorated window.
struct FrameInsets {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const FrameInsets&, const FrameInsets&) = default;
};

struct PhysicalSize {
    std::uint32_t width = 0, height = 0;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalPosition {
    std::int32_t x = 0, y = 0;
    friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct Placement {
    double scale = 1.0;
    PhysicalSize inner;
    std::optional<PhysicalSize> min_inner, max_inner;
    std::optional<PhysicalPosition> position;  // outer top-left corner
    friend bool operator==(const Placement&, const Placement&) = default;
};

}  // namespace velorin::platform
