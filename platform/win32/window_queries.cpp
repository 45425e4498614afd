// What the bridge's modules read from live Win32 windows. The process is DPI aware per monitor,
// so every rectangle the system gives here is already in physical pixels.
#include "platform/win32/backend.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <string>

#include "base/utf16.h"
#include "platform/win32/dpi.h"

namespace velorin::platform::win32 {
namespace {

// RECT's right and bottom edges lie just outside the area, so plain differences give the size:
// {100, 50, 1380, 770} becomes 1280 by 720 at (100, 50).
platform::PixelRect to_rect(const RECT& r) {
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

std::optional<MonitorDetails> details_of(HMONITOR monitor) {
    MONITORINFOEXW info{};
    // The size tells GetMonitorInfoW that this is the extended structure, the one with szDevice;
    // without it the call fails.
    info.cbSize = sizeof(info);
    if (!monitor || !GetMonitorInfoW(monitor, &info))
        return std::nullopt;
    MonitorDetails out;
    out.name = base::utf16_to_utf8(info.szDevice);
    out.bounds = to_rect(info.rcMonitor);
    out.work_area = to_rect(info.rcWork);
    // A monitor whose DPI can't be read counts as kDefaultDpi. 96 is Windows' 100 percent, so 144
    // gives 1.5.
    out.scale_factor = monitor_dpi(monitor).value_or(kDefaultDpi) / 96.0;
    out.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
    return out;
}

// `data` is the vector monitors_impl passes in. A monitor that can't be described is skipped, and
// TRUE keeps the enumeration going past it.
BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    if (auto details = details_of(monitor))
        reinterpret_cast<std::vector<MonitorDetails>*>(data)->push_back(std::move(*details));
    return TRUE;
}

std::string window_title(HWND hwnd) {
    const int length = GetWindowTextLengthW(hwnd);
    if (length <= 0)
        return {};
    // One extra character for the terminator GetWindowTextW writes. Its return value leaves that
    // out, and the title may have changed since the length was asked, so the string is cut to what
    // was really copied.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(copied, 0)));
    return base::utf16_to_utf8(text);
}

// Full screen is what the backend makes of it: a frameless pop-up that covers its monitor.
bool covers_monitor_frameless(HWND hwnd, DWORD style, const RECT& outer) {
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME together, so the whole mask is compared: a
    // pop-up with a border alone still counts as frameless.
    if (!(style & WS_POPUP) || (style & WS_CAPTION) == WS_CAPTION)
        return false;
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info))
        return false;
    // The match is exact and against the whole monitor, so a pop-up that fills just the work area
    // beside the taskbar is not full screen.
    return EqualRect(&outer, &info.rcMonitor) != FALSE;
}

bool close_enabled(HWND hwnd) {
    HMENU menu = GetSystemMenu(hwnd, FALSE);
    if (!menu)
        return true;
    const UINT state = GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND);
    // GetMenuState gives -1 when the menu has no close item; like a window with no system menu,
    // that counts as closable.
    return state == static_cast<UINT>(-1) || !(state & (MF_GRAYED | MF_DISABLED));
}

std::optional<std::string> shell_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &path);
    std::optional<std::string> result;
    if (SUCCEEDED(hr) && path && *path)
        result = base::utf16_to_utf8(path);
    CoTaskMemFree(path);  // owned by us even when the call failed
    return result;
}

std::optional<std::string> temp_folder() {
    wchar_t buffer[MAX_PATH + 1]{};
    DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    // When the buffer is too small GetTempPathW returns the size it needs, so a length above
    // MAX_PATH means the buffer holds no path.
    if (length == 0 || length > MAX_PATH)
        return std::nullopt;
    // The system ends it with a backslash; our paths do not end in a separator.
    if (length > 3 && buffer[length - 1] == L'\\')
        --length;
    return base::utf16_to_utf8(std::wstring_view(buffer, length));
}

}  // namespace

std::optional<WindowState> Win32Backend::window_state_impl(WindowId id) {
    const NativeWindow& native = live(id);
    HWND hwnd = native.hwnd.get();
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));

    WindowState state;
    state.title = window_title(hwnd);
    RECT outer{}, client{};
    GetWindowRect(hwnd, &outer);
    GetClientRect(hwnd, &client);
    // GetClientRect's corner is always (0, 0), so the client area's place on the screen comes from
    // mapping that point.
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    state.outer = to_rect(outer);
    state.inner = {origin.x, origin.y, client.right - client.left, client.bottom - client.top};
    state.scale_factor = window_dpi(hwnd) / 96.0;
    state.fullscreen = covers_monitor_frameless(hwnd, style, outer);
    state.minimized = IsIconic(hwnd) != FALSE;
    state.maximized = IsZoomed(hwnd) != FALSE;
    state.focused = GetForegroundWindow() == hwnd;
    state.decorated = (style & WS_CAPTION) == WS_CAPTION;
    state.resizable = (style & WS_THICKFRAME) != 0;
    state.maximizable = (style & WS_MAXIMIZEBOX) != 0;
    state.minimizable = (style & WS_MINIMIZEBOX) != 0;
    state.closable = close_enabled(hwnd);
    state.visible = IsWindowVisible(hwnd) != FALSE;
    state.enabled = IsWindowEnabled(hwnd) != FALSE;
    state.always_on_top = (ex_style & WS_EX_TOPMOST) != 0;
    // Taken from the backend's own record of the window, not asked of the system.
    state.theme = native.theme;
    state.monitor = details_of(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST));
    return state;
}

std::vector<MonitorDetails> Win32Backend::monitors_impl() {
    std::vector<MonitorDetails> out;
    EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&out));
    return out;
}

// Screen coordinates, so x or y is negative on a monitor left of or above the primary one.
std::optional<platform::PhysicalPosition> Win32Backend::cursor_position_impl() {
    POINT at{};
    if (!GetCursorPos(&at))
        return std::nullopt;
    return platform::PhysicalPosition{at.x, at.y};
}

Result<void> Win32Backend::toggle_maximize_impl(WindowId id) {
    HWND hwnd = live(id).hwnd.get();
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    // A maximized window is restored whatever its style; only growing needs the maximize box.
    // Without one nothing happens, and the call still succeeds.
    if (IsZoomed(hwnd))
        ShowWindow(hwnd, SW_RESTORE);
    else if (style & WS_MAXIMIZEBOX)
        ShowWindow(hwnd, SW_MAXIMIZE);
    return {};
}

// This build carries no web engine loader, so no window ever holds a web view.
std::optional<std::string> Win32Backend::known_folder_impl(KnownFolder folder) {
    // RoamingData and Config share a folder, as do LocalData and Cache, so files put there under
    // one kind are met under the other.
    switch (folder) {
        case KnownFolder::Home:
            return shell_folder(FOLDERID_Profile);
        case KnownFolder::Temp:
            return temp_folder();
        case KnownFolder::RoamingData:
        case KnownFolder::Config:
            return shell_folder(FOLDERID_RoamingAppData);
        case KnownFolder::LocalData:
        case KnownFolder::Cache:
            return shell_folder(FOLDERID_LocalAppData);
        case KnownFolder::Desktop:
            return shell_folder(FOLDERID_Desktop);
        case KnownFolder::Documents:
            return shell_folder(FOLDERID_Documents);
        case KnownFolder::Downloads:
            return shell_folder(FOLDERID_Downloads);
        case KnownFolder::Pictures:
            return shell_folder(FOLDERID_Pictures);
        case KnownFolder::Music:
            return shell_folder(FOLDERID_Music);
        case KnownFolder::Videos:
            return shell_folder(FOLDERID_Videos);
        case KnownFolder::Public:
            return shell_folder(FOLDERID_Public);
    }
    return std::nullopt;
}

}  // namespace velorin::platform::win32
