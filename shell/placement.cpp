/*
 * Turns a window definition in logical units into a physical-pixel placement. The DPI gives one
 * scale, and every size, limit and position is multiplied by it, rounded and clamped. place_window
 * then works in a fixed order: limit the size, pick a position, centre if asked, and last shrink
 * and move the window into the usable area. Each step reads what the one before it left, so the
 * order is part of the result.
 */
#include "shell/placement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/fatal.h"

namespace velorin::shell {

using platform::FrameInsets;
using platform::PhysicalPosition;
using platform::PhysicalSize;
using platform::PixelRect;
using platform::Placement;
namespace {

// Infinities and values beyond T end at T's nearest limit, and NaN becomes 0. The range checks
// must come before the cast, because converting an out-of-range double to an integer is undefined.
// Halves round away from zero: 100.5 becomes 101 and -0.5 becomes -1.
template <class T>
T round_clamped(double value) {
    if (std::isnan(value)) return 0;
    double rounded = std::round(value);
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
    if (rounded <= lo) return std::numeric_limits<T>::min();
    if (rounded >= hi) return std::numeric_limits<T>::max();
    return static_cast<T>(rounded);
}

// The sum is 64-bit so that an inner width near the 32-bit limit cannot wrap. With an inner width
// of 0 it yields the frame's share alone.
std::int64_t outer_width(const manifest::WindowDefinition& d, const FrameInsets& f, std::uint32_t inner) {
    return std::int64_t{inner} + (d.flags.decorations ? std::int64_t{f.left} + f.right : 0);
}

// Only the top of the frame (title bar and top border) counts: the bottom border is left out, as
// the system's own centring does.
std::int64_t outer_height(const manifest::WindowDefinition& d, const FrameInsets& f, std::uint32_t inner) {
    return std::int64_t{inner} + (d.flags.decorations ? std::int64_t{f.top} : 0);
}

std::int32_t clamp_i32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

double scale_factor_for_dpi(std::optional<double> dpi) {
    double scale = dpi.value_or(96.0) / 96.0;
    // isnormal turns away zero, subnormals, infinities and NaN; the second test is there for
    // negative values. A DPI of 144 gives 1.5.
    if (!std::isnormal(scale) || scale <= 0.0)
        fatal_stop("scale factor must be a positive normal number, got " + std::to_string(scale));
    return scale;
}

std::uint32_t to_physical_size(double logical, double scale) {
    return round_clamped<std::uint32_t>(logical * scale);
}

std::int32_t to_physical_position(double logical, double scale) {
    return round_clamped<std::int32_t>(logical * scale);
}

Placement place_window(const manifest::WindowDefinition& d, const PlacementInput& input) {
    Placement p;
    p.scale = scale_factor_for_dpi(input.dpi);

    p.inner = {to_physical_size(d.width, p.scale), to_physical_size(d.height, p.scale)};
    if (d.min_width || d.min_height)
        p.min_inner = PhysicalSize{d.min_width ? to_physical_size(*d.min_width, p.scale) : 0,
                                   d.min_height ? to_physical_size(*d.min_height, p.scale) : 0};
    // A missing limit becomes the largest value, just as a missing minimum becomes 0, so the
    // clamps below leave that dimension alone.
    if (d.max_width || d.max_height)
        p.max_inner = PhysicalSize{
            d.max_width ? to_physical_size(*d.max_width, p.scale) : std::numeric_limits<std::uint32_t>::max(),
            d.max_height ? to_physical_size(*d.max_height, p.scale) : std::numeric_limits<std::uint32_t>::max()};
    if (p.min_inner) {
        p.inner.width = std::max(p.inner.width, p.min_inner->width);
        p.inner.height = std::max(p.inner.height, p.min_inner->height);
    }
    // Applied after the minimum, so the maximum wins when the two contradict each other.
    if (p.max_inner) {
        p.inner.width = std::min(p.inner.width, p.max_inner->width);
        p.inner.height = std::min(p.inner.height, p.max_inner->height);
    }

    // A position is used only when both coordinates are given.
    if (d.x && d.y)
        p.position = PhysicalPosition{to_physical_position(*d.x, p.scale),
                                      to_physical_position(*d.y, p.scale)};

    // Both centring and overflow prevention measure against this area; an explicit position is not
    // offset by it.
    const PixelRect area = input.work_area.value_or(input.monitor);
    // Centring replaces an explicit position. In a 1920 x 1040 area at the origin, an 800 x 600
    // window with 8 px side borders and a 31 px top counts as 816 x 631 and lands at (552, 204).
    if (d.center) {
        // Integer division truncates toward zero, so a window larger than the work area gets
        // negative offsets: nothing clamps it here.
        std::int64_t ow = outer_width(d, input.frame, p.inner.width);
        std::int64_t oh = outer_height(d, input.frame, p.inner.height);
        p.position = PhysicalPosition{clamp_i32(area.x + (area.width - ow) / 2),
                                      clamp_i32(area.y + (area.height - oh) / 2)};
    }

    // The setting holds either a bool or a margin: false skips the step, true means no margin, and
    // a margin switches it on by itself.
    if (d.prevent_overflow) {
        manifest::OverflowMargin margin{};
        bool enabled = true;
        if (const bool* flag = std::get_if<bool>(&*d.prevent_overflow)) enabled = *flag;
        else margin = std::get<manifest::OverflowMargin>(*d.prevent_overflow);
        if (enabled) {
            const std::int64_t left = area.x, top = area.y;
            // The margin is taken off the right and bottom edges only.
            const std::int64_t right = std::int64_t{area.x} + area.width - margin.width;
            const std::int64_t bottom = std::int64_t{area.y} + area.height - margin.height;
            const std::int64_t frame_w = outer_width(d, input.frame, 0);
            const std::int64_t frame_h = outer_height(d, input.frame, 0);
            // Shrink first, then move inside.
            const std::int64_t max_w = std::max<std::int64_t>(0, right - left - frame_w);
            // The floor of 0 keeps the unsigned casts below valid when the frame alone exceeds the
            // area. This shrinking may take the window below its minimum size.
            const std::int64_t max_h = std::max<std::int64_t>(0, bottom - top - frame_h);
            p.inner.width = static_cast<std::uint32_t>(std::min<std::int64_t>(p.inner.width, max_w));
            p.inner.height = static_cast<std::uint32_t>(std::min<std::int64_t>(p.inner.height, max_h));
            if (p.position) {
                std::int64_t x = p.position->x, y = p.position->y;
                x = std::min(x, right - outer_width(d, input.frame, p.inner.width));
                y = std::min(y, bottom - outer_height(d, input.frame, p.inner.height));
                // The left and top edges are applied last, so they win if the window still does
                // not fit. An x of -540, centred for a 3000 px window, ends at the left edge.
                p.position = PhysicalPosition{clamp_i32(std::max(x, left)), clamp_i32(std::max(y, top))};
            }
        }
    }
    return p;
}

}  // namespace velorin::shell
