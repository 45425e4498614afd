/*
 * Works out from the registry and the high-contrast setting whether title bars should be dark, and
 * passes a theme to DWM under the attribute number that fits the running build. The DLL handle,
 * the build number and the DWM function are looked up once and kept in function statics, while the
 * theme settings are read afresh on each call.
 */
#include "platform/win32/window_theme.h"

#include "platform/win32/handles.h"

namespace velorin::platform::win32 {
namespace {

constexpr DWORD kFirstBuildWithAttribute19 = 17763;
constexpr DWORD kFirstBuildWithAttribute20 = 18986;
constexpr DWORD kAttributeBefore20H1 = 19;
constexpr DWORD kUseImmersiveDarkMode = 20;

using DwmSetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
// RtlGetVersion fills an OSVERSIONINFOW and returns an NTSTATUS (0 for success).
using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);

HMODULE dwmapi() {
    static UniqueModule module(LoadLibraryW(L"dwmapi.dll"));
    return module.get();
}

bool high_contrast_on() {
    HIGHCONTRASTA info{};
    info.cbSize = sizeof(info);
    return SystemParametersInfoA(SPI_GETHIGHCONTRAST, sizeof(info), &info, 0) &&
           (info.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

std::optional<std::uint32_t> apps_use_light_theme() {
    DWORD value = 0;
    DWORD size = sizeof(value);
    // A missing value, or one that is not a DWORD, reads as nothing, which theme_from_settings
    // turns into light.
    if (RegGetValueW(
            HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
            L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

}  // namespace

manifest::Theme theme_from_settings(std::optional<std::uint32_t> light, bool high_contrast) {
    if (light && *light == 0 && !high_contrast)
        return manifest::Theme::Dark;
    return manifest::Theme::Light;
}

// Newest range first: build 19045 gets 20, 17763 gets 19, and 17134 gets nothing.
std::optional<DWORD> dark_mode_attribute(DWORD build) {
    if (build >= kFirstBuildWithAttribute20)
        return kUseImmersiveDarkMode;
    if (build >= kFirstBuildWithAttribute19)
        return kAttributeBefore20H1;
    return std::nullopt;
}

DWORD windows_build_number() {
    // A failed lookup or call yields 0, for which dark_mode_attribute has no attribute, so
    // apply_title_bar_theme returns false.
    static const DWORD build = [] {
        const auto get_version =
            find_function<RtlGetVersionFn>(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof(info);
        return get_version && get_version(&info) == 0 ? info.dwBuildNumber : DWORD{0};
    }();
    return build;
}

manifest::Theme read_system_theme() {
    return theme_from_settings(apps_use_light_theme(), high_contrast_on());
}

bool apply_title_bar_theme(HWND window, manifest::Theme theme) {
    static const auto set_attribute =
        find_function<DwmSetWindowAttributeFn>(dwmapi(), "DwmSetWindowAttribute");
    const auto attribute = dark_mode_attribute(windows_build_number());
    if (!set_attribute || !attribute)
        return false;
    // DWM reads a four-byte BOOL here. Light is written out as FALSE, so a title bar that was dark
    // goes back.
    const BOOL dark = theme == manifest::Theme::Dark ? TRUE : FALSE;
    return SUCCEEDED(set_attribute(window, *attribute, &dark, sizeof(dark)));
}

void repaint_title_bar(HWND window) {
    const bool active = GetActiveWindow() == window;
    // The opposite state goes first, because the last call decides how the title bar stays drawn.
    DefWindowProcW(window, WM_NCACTIVATE, active ? FALSE : TRUE, 0);
    DefWindowProcW(window, WM_NCACTIVATE, active ? TRUE : FALSE, 0);
}

}  // namespace velorin::platform::win32
