// Where a new window goes and how big it is, in physical pixels. Pure arithmetic: the backends
// supply the monitor, its DPI and their frame insets, and apply the result.
#pragma once

#include <cstdint>
#include <optional>

#include "manifest/window_definition.h"

namespace velorin::shell {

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

struct PlacementInput {
    PixelRect monitor;
    std::optional<PixelRect> work_area;  // absent when the system could not tell
    std::optional<double> dpi;           // absent when it could not be read
    FrameInsets frame;
};

struct Placement {
    double scale = 1.0;
    PhysicalSize inner;
    std::optional<PhysicalSize> min_inner, max_inner;
    std::optional<PhysicalPosition> position;  // outer top-left corner
    friend bool operator==(const Placement&, const Placement&) = default;
};

// DPI ÷ 96, with 96 when the DPI is unknown. A result that is not a positive normal number is a
// fatal stop.
double scale_factor_for_dpi(std::optional<double> dpi);

// Logical to physical: multiplied by the scale, rounded to the nearest integer, clamped.
std::uint32_t to_physical_size(double logical, double scale);
std::int32_t to_physical_position(double logical, double scale);

Placement place_window(const manifest::WindowDefinition& definition, const PlacementInput& input);

}  // namespace velorin::shell
