// Where a new window goes and how big it is, in physical pixels. Pure arithmetic: the backends
// supply the monitor, its DPI and their frame insets, and apply the result.
#pragma once

#include <cstdint>
#include <optional>

#include "manifest/window_definition.h"
#include "platform/geometry.h"

namespace velorin::shell {


struct PlacementInput {
    platform::PixelRect monitor;
    std::optional<platform::PixelRect> work_area;  // absent when the system could not tell
    std::optional<double> dpi;           // absent when it could not be read
    platform::FrameInsets frame;
};

// DPI ÷ 96, with 96 when the DPI is unknown. A result that is not a positive normal number is a
// fatal stop.
double scale_factor_for_dpi(std::optional<double> dpi);

// Logical to physical: multiplied by the scale, rounded to the nearest integer, clamped.
std::uint32_t to_physical_size(double logical, double scale);
std::int32_t to_physical_position(double logical, double scale);

platform::Placement place_window(const manifest::WindowDefinition& definition, const PlacementInput& input);

}  // namespace velorin::shell
