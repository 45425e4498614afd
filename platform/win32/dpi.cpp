/*
 * Applies DPI awareness and reads DPI through whichever system calls the running Windows offers,
 * looking each up by name and falling back to an older one when the lookup yields nothing. The
 * awareness is decided once per process, and the other functions keep their looked-up pointers in
 * statics. What they report depends on the awareness in force, so make_process_dpi_aware belongs
 * before any window is created or measured.
 */
#include "platform/win32/dpi.h"

#include <mutex>

#include "platform/win32/handles.h"

namespace velorin::platform::win32 {
namespace {

// Values of the SDK's DPI_AWARENESS_CONTEXT_* and PROCESS_DPI_AWARENESS constants, written out
// so that the program does not depend on how new the headers are.
const auto kContextPerMonitorV2 = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4));
const auto kContextPerMonitor = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-3));
constexpr int kProcessPerMonitorDpiAware = 2;
constexpr int kMonitorDpiEffective = 0;

using SetProcessDpiAwarenessContextFn = BOOL(WINAPI*)(HANDLE);
using SetProcessDpiAwarenessFn = HRESULT(WINAPI*)(int);
using SetProcessDpiAwareFn = BOOL(WINAPI*)();
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

// GetModuleHandleW adds no reference, so this handle must not be given to an owner that frees it.
HMODULE user32() {
    return GetModuleHandleW(L"user32.dll");
}

// shcore.dll stays loaded for the rest of the process once a caller needed it.
HMODULE shcore() {
    static UniqueModule module(LoadLibraryW(L"shcore.dll"));
    return module.get();
}

DpiAwareness apply_dpi_awareness() {
    if (auto set_context = find_function<SetProcessDpiAwarenessContextFn>(
            user32(), "SetProcessDpiAwarenessContext")) {
        // A system can know the function and still refuse the v2 context, hence the second try
        // with v1.
        if (set_context(kContextPerMonitorV2))
            return DpiAwareness::PerMonitorV2;
        if (set_context(kContextPerMonitor))
            return DpiAwareness::PerMonitor;
        // Reached when awareness was already fixed, for example by the program's manifest. The
        // older calls are not tried then, so None does not prove that the process is unaware.
        return DpiAwareness::None;
    }
    if (auto set_awareness =
            find_function<SetProcessDpiAwarenessFn>(shcore(), "SetProcessDpiAwareness")) {
        return SUCCEEDED(set_awareness(kProcessPerMonitorDpiAware)) ? DpiAwareness::PerMonitorShcore
                                                                    : DpiAwareness::None;
    }
    if (auto set_aware = find_function<SetProcessDpiAwareFn>(user32(), "SetProcessDPIAware"))
        return set_aware() ? DpiAwareness::System : DpiAwareness::None;
    return DpiAwareness::None;
}

}  // namespace

DpiAwareness make_process_dpi_aware() {
    static std::once_flag once;
    static DpiAwareness result = DpiAwareness::None;
    // Threads that arrive during the first call wait here, so the read below sees the finished
    // result.
    std::call_once(once, [] { result = apply_dpi_awareness(); });
    return result;
}

std::optional<UINT> monitor_dpi(HMONITOR monitor) {
    static const auto get_dpi = find_function<GetDpiForMonitorFn>(shcore(), "GetDpiForMonitor");
    if (!get_dpi || !monitor)
        return std::nullopt;
    UINT x = 0, y = 0;
    // Effective DPI is the same on both axes, so x stands for both. A zero counts as failure,
    // which keeps callers from scaling by nothing.
    if (FAILED(get_dpi(monitor, kMonitorDpiEffective, &x, &y)) || x == 0)
        return std::nullopt;
    return x;
}

UINT window_dpi(HWND window) {
    static const auto get_dpi = find_function<GetDpiForWindowFn>(user32(), "GetDpiForWindow");
    if (get_dpi) {
        // Zero is the call's answer for an invalid window; the monitor is asked instead.
        if (UINT dpi = get_dpi(window))
            return dpi;
    }
    return monitor_dpi(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)).value_or(kDefaultDpi);
}

RECT outer_rect_for_client(RECT client, DWORD style, DWORD ex_style, UINT dpi) {
    static const auto adjust_for_dpi =
        find_function<AdjustWindowRectExForDpiFn>(user32(), "AdjustWindowRectExForDpi");
    RECT r = client;
    if (adjust_for_dpi && adjust_for_dpi(&r, style, FALSE, ex_style, dpi))
        return r;
    // Starts again from the client rectangle, in case the failed call changed r. The result can
    // have negative corners: with 8 pixel borders and 31 pixels on top, 0,0,800,600 becomes
    // -8,-31,808,608, which is 816 by 639 outside.
    r = client;
    AdjustWindowRectEx(&r, style, FALSE, ex_style);
    return r;
}

}  // namespace velorin::platform::win32
