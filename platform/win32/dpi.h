// DPI awareness of the process and the DPI of monitors and windows. Every function that newer
// Windows versions added is looked up at run time, so the program still starts where it is missing.
#pragma once

#include <windows.h>

#include <optional>

namespace velorin::platform::win32 {

inline constexpr UINT kDefaultDpi = 96;

// Which call made the process DPI aware.
enum class DpiAwareness {
    None,              // nothing was offered, or every call failed
    PerMonitorV2,      // SetProcessDpiAwarenessContext, per-monitor v2
    PerMonitor,        // SetProcessDpiAwarenessContext, per-monitor (v1)
    PerMonitorShcore,  // SetProcessDpiAwareness, per-monitor
    System,            // SetProcessDPIAware
};

// Makes the process DPI aware once; later calls return the first call's answer. Without this,
// the system would scale our bitmaps and report scaled coordinates, and the placement would be off.
DpiAwareness make_process_dpi_aware();

// The monitor's effective DPI (GetDpiForMonitor from shcore.dll, loaded at first use); nothing
// when it cannot be read.
std::optional<UINT> monitor_dpi(HMONITOR monitor);

// The window's DPI (GetDpiForWindow), else the DPI of its monitor, else 96.
UINT window_dpi(HWND window);

// The outer rectangle of a window whose client area is `client`, at the given DPI
// (AdjustWindowRectExForDpi, else AdjustWindowRectEx at the system's DPI). No menu.
RECT outer_rect_for_client(RECT client, DWORD style, DWORD ex_style, UINT dpi);

}  // namespace velorin::platform::win32
