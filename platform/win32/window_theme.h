// The light or dark title bar: what the user chose for applications, and how a window shows it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "manifest/window_definition.h"

namespace velorin::platform::win32 {

// AppsUseLightTheme 0 means dark, unless high contrast is on, whose colours win. Any other value,
// or none, means light.
manifest::Theme theme_from_settings(std::optional<std::uint32_t> apps_use_light_theme,
                                    bool high_contrast);

// The DWM attribute that switches a title bar to dark: 20 (DWMWA_USE_IMMERSIVE_DARK_MODE) from
// build 18986 on, 19 on the builds after 17762 that had it under that number, none before.
std::optional<DWORD> dark_mode_attribute(DWORD build);

// The running system's build number (RtlGetVersion, which, unlike GetVersionExW, does not depend
// on the executable's compatibility manifest).
DWORD windows_build_number();

// AppsUseLightTheme under HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize, and
// the high-contrast setting.
manifest::Theme read_system_theme();

// Applies the theme to the window's title bar through DwmSetWindowAttribute (dwmapi.dll, loaded
// at first use). False when the system offers no way to do so.
bool apply_title_bar_theme(HWND window, manifest::Theme theme);

// After a change on a live window: the title bar is repainted by making the default window
// procedure draw it inactive and then in its real state.
void repaint_title_bar(HWND window);

}  // namespace velorin::platform::win32
