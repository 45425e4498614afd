/*
 * Checks the arithmetic that turns a window definition and a description of the monitor into a
 * scale, sizes and a position in physical pixels. Each placement test passes place_window the
 * monitor rectangle, an optional work area, an optional DPI and the frame insets, then compares
 * exact results. The conversion helpers are also called directly for rounding, saturation and
 * unusable DPI values.
 */
#include "shell/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/fatal.h"

namespace velorin::shell {
namespace {

using platform::FrameInsets;
using platform::PhysicalPosition;
using platform::PhysicalSize;
using platform::PixelRect;
using platform::Placement;

// A centred window with a minimum but no maximum size, which is why max_inner is expected to stay
// empty.
manifest::WindowDefinition main_window() {
    manifest::WindowDefinition d;
    d.width = 1200;
    d.height = 820;
    d.min_width = 960;
    d.min_height = 600;
    d.center = true;
    return d;
}

// A standard overlapped frame at 96 DPI: 8 px sides and bottom, 31 px title bar and top border.
constexpr FrameInsets kFrame{8, 31, 8, 8};

TEST(Placement, CentresInTheWorkAreaLeavingTheBottomBorderOut) {
    // Counting the bottom border as well would give y = (1040 - 859) / 2, which truncates to 90
    // instead of 94.
    Placement p = place_window(main_window(), {{0, 0, 1920, 1080}, PixelRect{0, 0, 1920, 1040}, 96.0, kFrame});
    EXPECT_EQ(p.scale, 1.0);
    EXPECT_EQ(p.inner, (PhysicalSize{1200, 820}));
    EXPECT_EQ(p.min_inner, (PhysicalSize{960, 600}));
    EXPECT_FALSE(p.max_inner);
    // x = (1920 - (1200 + 16)) / 2, y = (1040 - (820 + 31)) / 2, both truncated.
    EXPECT_EQ(p.position, (PhysicalPosition{352, 94}));
}

// The scale is 144 / 96 = 1.5 and applies to the minimum as well as the size: 960 x 600 becomes
// 1440 x 900.
TEST(Placement, ScalesAt144Dpi) {
    Placement p = place_window(main_window(), {{0, 0, 3840, 2160}, PixelRect{0, 0, 3840, 2100}, 144.0, {}});
    EXPECT_EQ(p.scale, 1.5);
    EXPECT_EQ(p.inner, (PhysicalSize{1800, 1230}));
    EXPECT_EQ(p.min_inner, (PhysicalSize{1440, 900}));
}

TEST(Placement, UnknownDpiCountsAs96) {
    Placement p = place_window(main_window(), {{0, 0, 1920, 1080}, std::nullopt, std::nullopt, {}});
    EXPECT_EQ(p.scale, 1.0);
    // Without a work area the monitor's full rectangle stands in.
    EXPECT_EQ(p.position, (PhysicalPosition{360, 130}));
}

TEST(Placement, ASmallWorkAreaGivesNegativeOffsets) {
    Placement p = place_window(main_window(), {{100, 50, 1024, 700}, PixelRect{100, 50, 1024, 700}, 96.0, kFrame});
    // (1024 - 1216) / 2 = -96 and (700 - 851) / 2 = -75.5, truncated toward zero to -75.
    EXPECT_EQ(p.position, (PhysicalPosition{100 - 96, 50 - 75}));
}

TEST(Placement, PositionNeedsBothCoordinates) {
    manifest::WindowDefinition d;
    d.x = 40;
    // x without y gives no position at all when centring is off.
    EXPECT_FALSE(place_window(d, {{0, 0, 1920, 1080}, std::nullopt, 96.0, {}}).position);
    d.y = 60;
    // The requested position is logical and is scaled like the sizes: 40 * 1.5 = 60 and 60 * 1.5 =
    // 90.
    EXPECT_EQ(place_window(d, {{0, 0, 1920, 1080}, std::nullopt, 144.0, {}}).position,
              (PhysicalPosition{60, 90}));
    // x alone with centre set: centred.
    d.y.reset();
    d.center = true;
    // The definition sets no size, so the default of 800 x 600 shows here: (1920 - 800) / 2 = 560
    // and (1080 - 600) / 2 = 240.
    EXPECT_EQ(place_window(d, {{0, 0, 1920, 1080}, std::nullopt, 96.0, {}}).position,
              (PhysicalPosition{560, 240}));
}

TEST(Placement, UndecoratedWindowsHaveNoFrame) {
    manifest::WindowDefinition d = main_window();
    d.flags.decorations = false;
    // kFrame is passed but must be ignored: (1920 - 1200) / 2 = 360 and (1040 - 820) / 2 = 110.
    Placement p = place_window(d, {{0, 0, 1920, 1080}, PixelRect{0, 0, 1920, 1040}, 96.0, kFrame});
    EXPECT_EQ(p.position, (PhysicalPosition{360, 110}));
}

TEST(Placement, SizesAreClampedToTheirBoundsAndTheirRange) {
    manifest::WindowDefinition d;
    d.width = 100;
    d.height = 5000;
    d.min_width = 300;
    d.max_height = 700;
    Placement p = place_window(d, {{0, 0, 1920, 1080}, std::nullopt, 96.0, {}});
    EXPECT_EQ(p.inner, (PhysicalSize{300, 700}));
    // Values outside the integer type saturate at its limits instead of wrapping.
    EXPECT_EQ(to_physical_size(1e12, 1.0), std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(to_physical_size(-5, 1.0), 0u);
    EXPECT_EQ(to_physical_position(-1e12, 1.0), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(to_physical_size(100.5, 1.0), 101u);  // nearest, halves away from zero
    EXPECT_EQ(to_physical_size(333, 1.25), 416u);
}

TEST(Placement, PreventOverflowKeepsTheWindowInside) {
    manifest::WindowDefinition d;
    d.width = 3000;
    d.height = 400;
    d.x = 1800;
    d.y = 10;
    d.prevent_overflow = true;
    Placement p = place_window(d, {{0, 0, 1920, 1080}, PixelRect{0, 0, 1920, 1040}, 96.0, kFrame});
    // The side borders take 16 px, so the inner width is cut to 1904 and the whole window fills
    // the 1920 px work area. That leaves 0 as the only x that fits.
    EXPECT_EQ(p.inner.width, 1920u - 16u);
    EXPECT_EQ(p.position, (PhysicalPosition{0, 10}));
    d.prevent_overflow = manifest::OverflowMargin{100, 40};
    d.width = 400;
    p = place_window(d, {{0, 0, 1920, 1080}, PixelRect{0, 0, 1920, 1040}, 96.0, kFrame});
    // The outer width is 400 + 16 = 416 and the right margin 100, so x moves from 1800 to 1404. y
    // stays at 10 despite the vertical margin of 40: the margin is not enforced at the top edge.
    EXPECT_EQ(p.position, (PhysicalPosition{1920 - 100 - 416, 10}));
}

TEST(Placement, AScaleThatIsNotAPositiveNormalNumberIsAFatalStop) {
    // NaN compares false with everything, so a plain check for zero or less would let it through.
    for (double dpi : {0.0, -96.0, std::nan(""), std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::denorm_min()}) {
        ::testing::internal::CaptureStderr();
        // EXPECT_THROW does not leave the loop body when it fails, so each capture is ended before
        // the next begins; GoogleTest allows one stderr capture at a time.
        EXPECT_THROW(scale_factor_for_dpi(dpi), FatalStop) << dpi;
        ::testing::internal::GetCapturedStderr();
    }
}

}  // namespace
}  // namespace velorin::shell
