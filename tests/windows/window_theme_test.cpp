/*
 * Checks the two pure choices behind a window's theme, light or dark and which attribute to set,
 * against tables of cases, and that a real build number can be read.
 */
#include "platform/win32/window_theme.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace velorin::platform::win32 {
namespace {

using manifest::Theme;

TEST(WindowTheme, AppsUseLightThemeZeroIsDarkUnlessHighContrast) {
    const std::vector<std::tuple<std::optional<std::uint32_t>, bool, Theme>> cases{
        {0u, false, Theme::Dark},
        {0u, true, Theme::Light},  // high contrast brings its own colours
        {1u, false, Theme::Light},
        {2u, false, Theme::Light},  // anything but 0
        {std::nullopt, false, Theme::Light},
        {std::nullopt, true, Theme::Light},
    };
    for (const auto& [value, high_contrast, expected] : cases)
        EXPECT_EQ(theme_from_settings(value, high_contrast), expected)
            << (value ? std::to_string(*value) : "unset") << " high contrast " << high_contrast;
}

TEST(WindowTheme, TheDarkModeAttributeDependsOnTheBuild) {
    // The rows sit on both sides of each boundary: 17762 has no attribute and 17763 has 19; 18985
    // still has 19 and 18986 has 20.
    const std::vector<std::tuple<DWORD, std::optional<DWORD>>> cases{
        {0, std::nullopt}, {17134, std::nullopt}, {17762, std::nullopt}, {17763, 19u},
        {18985, 19u},      {18986, 20u},          {19045, 20u},          {22631, 20u},
    };
    for (const auto& [build, attribute] : cases)
        EXPECT_EQ(dark_mode_attribute(build), attribute) << build;
}

TEST(WindowTheme, TheBuildNumberIsRead) {
    // Zero would land among the builds without an attribute.
    EXPECT_GT(windows_build_number(), 0u);
}

}  // namespace
}  // namespace velorin::platform::win32
