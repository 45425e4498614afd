#include "platform/win32/backend.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/process.h"
#include "base/utf16.h"
#include "platform/win32/icon.h"
#include "platform/win32/menu.h"
#include "platform/win32/runtime_dialog.h"
#include "platform/win32/window_theme.h"

namespace velorin::platform::win32 {

namespace {

constexpr wchar_t kTargetClass[] = L"velorin_message_target";

std::string os_error(std::string_view call) {
    return std::string(call) + " failed (os error " + std::to_string(GetLastError()) + ")";
}

LONG clamp_long(std::int64_t value) {
    return static_cast<LONG>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<LONG>::max()));
}

// Rescales a limit from the creation scale to the window's current one; a component that the
// definition left open (the maximum of its type) stays open.
std::optional<LONG> rescaled(std::uint32_t value, double ratio) {
    if (value == std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return clamp_long(std::llround(static_cast<double>(value) * ratio));
}

void apply_size_limits(HWND hwnd, const Win32Backend::NativeWindow& native, MINMAXINFO& info) {
    const UINT dpi = window_dpi(hwnd);
    const double ratio = (dpi / 96.0) / native.creation_scale;
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    const RECT frame = outer_rect_for_client(RECT{0, 0, 0, 0}, style, ex_style, dpi);
    const LONG frame_w = frame.right - frame.left, frame_h = frame.bottom - frame.top;
    auto outer = [&](std::optional<LONG> inner, LONG frame_size) -> std::optional<LONG> {
        if (!inner)
            return std::nullopt;
        return clamp_long(std::int64_t{*inner} + frame_size);
    };
    if (native.min_inner) {
        if (auto w = outer(rescaled(native.min_inner->width, ratio), frame_w))
            info.ptMinTrackSize.x = *w;
        if (auto h = outer(rescaled(native.min_inner->height, ratio), frame_h))
            info.ptMinTrackSize.y = *h;
    }
    if (native.max_inner) {
        if (auto w = outer(rescaled(native.max_inner->width, ratio), frame_w)) {
            info.ptMaxTrackSize.x = *w;
            info.ptMaxSize.x = std::min(info.ptMaxSize.x, *w);
        }
        if (auto h = outer(rescaled(native.max_inner->height, ratio), frame_h)) {
            info.ptMaxTrackSize.y = *h;
            info.ptMaxSize.y = std::min(info.ptMaxSize.y, *h);
        }
    }
}

void report_size(Win32Backend::NativeWindow& native, HWND hwnd) {
    RECT client{};
    GetClientRect(hwnd, &client);
    const platform::window_event::Resized size{static_cast<std::uint32_t>(client.right - client.left),
                                            static_cast<std::uint32_t>(client.bottom - client.top)};
    if (native.last_size && native.last_size->width == size.width &&
        native.last_size->height == size.height)
        return;
    native.last_size = size;
    native.backend->report(native.id, size);
}

void report_position(Win32Backend::NativeWindow& native, HWND hwnd) {
    RECT outer{};
    GetWindowRect(hwnd, &outer);
    const platform::window_event::Moved position{outer.left, outer.top};
    if (native.last_position && native.last_position->x == position.x &&
        native.last_position->y == position.y)
        return;
    native.last_position = position;
    native.backend->report(native.id, position);
}

// After a report the shell may have destroyed the window and freed `native`: every case below
// reports last and touches nothing afterwards.
LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* native =
        reinterpret_cast<Win32Backend::NativeWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!native)
        return DefWindowProcW(hwnd, message, wparam, lparam);

    switch (message) {
        case WM_GETMINMAXINFO:
            apply_size_limits(hwnd, *native, *reinterpret_cast<MINMAXINFO*>(lparam));
            return 0;
        case WM_CLOSE:
            // The shell decides; it destroys the window unless a page took the close over.
            native->backend->report(native->id, platform::window_event::CloseRequested{});
            return 0;
        case WM_DESTROY:
            native->backend->report(native->id, platform::window_event::Destroyed{});
            return 0;
        case WM_NCDESTROY:
            // The system has freed the window; nothing of ours may reach it any more.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            native->hwnd.release();
            break;
        case WM_SIZE:
            if (wparam != SIZE_MINIMIZED)
                report_size(*native, hwnd);
            return 0;
        case WM_MOVE:
            report_position(*native, hwnd);
            return 0;
        case WM_SETFOCUS:
            native->backend->report(native->id, platform::window_event::Focused{true});
            return 0;
        case WM_KILLFOCUS:
            native->backend->report(native->id, platform::window_event::Focused{false});
            return 0;
        case WM_DPICHANGED: {
            // The system suggests a rectangle that keeps the window's logical size on the new
            // monitor; taking it sends WM_SIZE as well.
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            RECT client{};
            GetClientRect(hwnd, &client);
            native->backend->report(
                native->id, platform::window_event::ScaleFactorChanged{
                                LOWORD(wparam) / 96.0, static_cast<std::uint32_t>(client.right),
                                static_cast<std::uint32_t>(client.bottom)});
            return 0;
        }
        case WM_SETTINGCHANGE:
        case WM_THEMECHANGED: {
            if (native->fixed_theme)
                break;
            const manifest::Theme theme = read_system_theme();
            if (theme == native->theme)
                break;
            native->theme = theme;
            if (apply_title_bar_theme(hwnd, theme))
                repaint_title_bar(hwnd);
            native->backend->report(native->id, platform::window_event::ThemeChanged{theme});
            return 0;
        }
        case WM_COMMAND:
            // An item of the window's menu bar, picked (0) or by its shortcut (1); other
            // commands are not ours.
            if (HIWORD(wparam) <= 1 && lparam == 0 && handle_menu_command(*native, LOWORD(wparam)))
                return 0;
            break;
        case WM_ERASEBKGND:
            if (native->background) {
                RECT client{};
                GetClientRect(hwnd, &client);
                FillRect(reinterpret_cast<HDC>(wparam), &client,
                         static_cast<HBRUSH>(native->background.get()));
                return 1;
            }
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK target_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* backend = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (backend && message == backend->task_message()) {
        std::unique_ptr<std::function<void()>> task(
            reinterpret_cast<std::function<void()>*>(lparam));
        backend->run_posted(*task);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

DWORD window_style(const NativeWindowSpec& spec) {
    // Without decorations there is no frame at all: the outer rectangle is the client area, as
    // the placement assumed. The system menu and the boxes keep the taskbar's minimise and restore.
    DWORD style = spec.flags.decorations ? WS_OVERLAPPEDWINDOW
                                         : WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    if (!spec.flags.resizable)
        style &= ~static_cast<DWORD>(WS_THICKFRAME);
    if (!spec.flags.maximizable)
        style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
    if (!spec.flags.minimizable)
        style &= ~static_cast<DWORD>(WS_MINIMIZEBOX);
    // The web view lives in a child window; the frame must not paint over it.
    return style | WS_CLIPCHILDREN;
}

DWORD window_ex_style(const NativeWindowSpec& spec) {
    DWORD ex_style = spec.flags.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
    if (spec.flags.always_on_top)
        ex_style |= WS_EX_TOPMOST;
    if (!spec.flags.focusable)
        ex_style |= WS_EX_NOACTIVATE;
    return ex_style;
}

void enter_fullscreen(HWND hwnd) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info))
        return;
    auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    style = (style & ~static_cast<DWORD>(WS_OVERLAPPEDWINDOW)) | WS_POPUP;
    SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(style));
    const RECT& r = info.rcMonitor;
    SetWindowPos(hwnd, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_FRAMECHANGED | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
}

void protect_content(HWND hwnd) {
    // Excluding from capture (Windows 10 2004 on) hides the window in screenshots altogether;
    // older systems only offer to show it black.
    constexpr DWORD kExcludeFromCapture = 0x11;
    if (!SetWindowDisplayAffinity(hwnd, kExcludeFromCapture))
        SetWindowDisplayAffinity(hwnd, WDA_MONITOR);
}

}  // namespace

Win32Backend::Win32Backend(EventSink& sink)
    : Backend(sink), m_instance(GetModuleHandleW(nullptr)) {}

Win32Backend::~Win32Backend() {
    // The workers first: a task still running may answer a request and post to this thread,
    // which must still be whole when it does.
    m_workers.finish();
    // Tasks that were posted but never ran own their closures; they are let go here, on the
    // main thread, with whatever engine objects they hold.
    if (m_target) {
        MSG message;
        while (PeekMessageW(&message, m_target.get(), m_task_message, m_task_message, PM_REMOVE))
            delete reinterpret_cast<std::function<void()>*>(message.lParam);
        SetWindowLongPtrW(m_target.get(), GWLP_USERDATA, 0);
        m_target.reset();
    }
    // Windows still open are destroyed without telling the shell, which is going away as well.
    for (auto& [id, native] : m_windows) {
        native->webview.reset();
        if (HWND hwnd = native->hwnd.release()) {
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            DestroyWindow(hwnd);
        }
    }
    m_windows.clear();
    for (const std::wstring& name : m_classes)
        UnregisterClassW(name.c_str(), m_instance);
    m_loader.reset();
    if (m_ole_initialized)
        OleUninitialize();
}

HWND Win32Backend::native_window(WindowId id) const {
    auto it = m_windows.find(id);
    return it == m_windows.end() ? nullptr : it->second->hwnd.get();
}

bool Win32Backend::has_window_impl(WindowId id) const { return native_window(id) != nullptr; }

Result<void> Win32Backend::register_window_class(const std::wstring& name) {
    if (m_classes.contains(name))
        return {};
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = m_instance;
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    window_class.lpszClassName = name.c_str();
    if (!RegisterClassExW(&window_class)) {
        // Another backend of this process registered it with the same procedure.
        if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return fail(ErrorKind::Os, os_error("RegisterClassExW"));
        return {};
    }
    m_classes.insert(name);
    return {};
}

Result<void> Win32Backend::open_impl() {
    m_dpi_awareness = make_process_dpi_aware();
    VELORIN_TRY(register_window_class(kDefaultWindowClass));

    m_task_message = RegisterWindowMessageW(L"velorin.posted-task");
    if (!m_task_message)
        return fail(ErrorKind::Os, os_error("RegisterWindowMessageW"));
    WNDCLASSEXW target_class{};
    target_class.cbSize = sizeof(target_class);
    target_class.lpfnWndProc = target_proc;
    target_class.hInstance = m_instance;
    target_class.lpszClassName = kTargetClass;
    if (RegisterClassExW(&target_class))
        m_classes.insert(kTargetClass);
    else if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail(ErrorKind::Os, os_error("RegisterClassExW"));
    m_target.reset(CreateWindowExW(0, kTargetClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   m_instance, this));
    if (!m_target)
        return fail(ErrorKind::Os, os_error("CreateWindowExW for the message target"));
    return {};
}

bool Win32Backend::engine_available_impl() {
    if (!m_runtime_version) {
        // A loader that is missing or cannot be loaded counts as no runtime.
        Result<WebView2Loader> loader = WebView2Loader::load();
        if (!loader) {
            m_runtime_version = std::unexpected(loader.error());
        } else {
            m_runtime_version = loader->available_browser_version();
            if (*m_runtime_version)
                m_loader.emplace(std::move(*loader));
        }
    }
    return m_runtime_version->has_value();
}

void Win32Backend::show_runtime_missing_impl() {
    show_runtime_missing_dialog();
}

manifest::Theme Win32Backend::system_theme_impl() { return read_system_theme(); }

std::string Win32Backend::local_data_dir_impl() {
    PWSTR path = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path);
    std::string result;
    if (SUCCEEDED(hr) && path)
        result = base::utf16_to_utf8(path);
    CoTaskMemFree(path);  // owned by us even when the call failed
    if (result.empty())
        result = base::environment_variable("LOCALAPPDATA").value_or("");
    return result;
}

MonitorInfo Win32Backend::primary_monitor_impl() {
    MonitorInfo info;
    // The primary monitor is the one that holds the screen origin.
    HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO native{};
    native.cbSize = sizeof(native);
    if (GetMonitorInfoW(monitor, &native)) {
        const RECT& m = native.rcMonitor;
        const RECT& w = native.rcWork;
        info.bounds = {m.left, m.top, m.right - m.left, m.bottom - m.top};
        info.work_area = platform::PixelRect{w.left, w.top, w.right - w.left, w.bottom - w.top};
    } else {
        info.bounds = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    if (auto dpi = monitor_dpi(monitor))
        info.dpi = static_cast<double>(*dpi);
    return info;
}

platform::FrameInsets Win32Backend::frame_insets_impl() {
    // The frame of a standard overlapped window without a menu, at the primary monitor's DPI,
    // where new windows are placed.
    const UINT dpi =
        monitor_dpi(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)).value_or(kDefaultDpi);
    const RECT r = outer_rect_for_client(RECT{0, 0, 0, 0}, WS_OVERLAPPEDWINDOW, 0, dpi);
    return {-r.left, -r.top, r.right, r.bottom};
}

Result<void> Win32Backend::create_window_impl(WindowId id, const NativeWindowSpec& spec) {
    const std::wstring class_name =
        spec.class_name ? base::utf8_to_utf16(*spec.class_name) : std::wstring(kDefaultWindowClass);
    VELORIN_TRY(register_window_class(class_name));

    auto native = std::make_unique<NativeWindow>();
    native->backend = this;
    native->id = id;
    const platform::Placement& p = spec.placement;
    native->creation_scale = p.scale;
    native->min_inner = p.min_inner;
    native->max_inner = p.max_inner;
    native->fixed_theme = spec.theme;
    native->theme = spec.theme.value_or(read_system_theme());
    if (spec.icon)
        native->icon = VELORIN_TRY(make_native_icon(*spec.icon));
    if (spec.background_color) {
        const manifest::Color& c = *spec.background_color;
        native->background.reset(CreateSolidBrush(RGB(c.r, c.g, c.b)));
    }

    // The placement is the client size; the window is created with the outer size that gives it
    // at the DPI the placement was computed for.
    const DWORD style = window_style(spec);
    const DWORD ex_style = window_ex_style(spec);
    const UINT dpi = static_cast<UINT>(std::lround(p.scale * 96.0));
    const RECT outer = outer_rect_for_client(
        RECT{0, 0, clamp_long(p.inner.width), clamp_long(p.inner.height)}, style, ex_style, dpi);
    const int x = p.position ? p.position->x : CW_USEDEFAULT;
    const int y = p.position ? p.position->y : CW_USEDEFAULT;
    HWND hwnd =
        CreateWindowExW(ex_style, class_name.c_str(), base::utf8_to_utf16(spec.title).c_str(),
                        style, x, y, outer.right - outer.left, outer.bottom - outer.top, nullptr,
                        nullptr, m_instance, native.get());
    if (!hwnd)
        return fail(ErrorKind::Os, os_error("CreateWindowExW"));
    native->hwnd.reset(hwnd);

    if (spec.icon) {
        // One picture for both sizes: the system scales it for the title bar and the taskbar.
        SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(native->icon.get()));
        SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(native->icon.get()));
    }
    apply_title_bar_theme(hwnd, native->theme);
    if (!spec.flags.closable)
        EnableMenuItem(GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    if (spec.flags.content_protected)
        protect_content(hwnd);
    if (spec.flags.always_on_bottom)
        SetWindowPos(hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (spec.flags.fullscreen)
        enter_fullscreen(hwnd);

    m_windows.emplace(id, std::move(native));
    if (spec.flags.visible) {
        const bool activate = spec.flags.focus && spec.flags.focusable;
        ShowWindow(hwnd, spec.flags.maximized ? SW_SHOWMAXIMIZED
                         : activate               ? SW_SHOWNORMAL
                                                  : SW_SHOWNOACTIVATE);
        UpdateWindow(hwnd);
    }
    return {};
}

void Win32Backend::destroy_window_impl(WindowId id) {
    auto it = m_windows.find(id);
    if (it == m_windows.end())
        return;
    // The web view first: the engine lets go of the container while the window is still there.
    it->second->webview.reset();
    // Reports Destroyed from WM_DESTROY, before DestroyWindow returns.
    it->second->hwnd.reset();
    m_windows.erase(id);
}

void Win32Backend::wait_and_dispatch_impl() {
    MSG message;
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) {
        // WM_QUIT; -1 means the queue cannot be read, which no further call would change.
        sink().on_quit();
        return;
    }
    dispatch_message(message);
}

void Win32Backend::dispatch_message(MSG& message) {
    // A shortcut of a menu bar goes to its item instead of the window with the focus.
    if (message.hwnd && message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST) {
        const HWND root = GetAncestor(message.hwnd, GA_ROOT);
        for (const auto& [id, native] : m_windows)
            if (native->hwnd.get() == root && native->menu &&
                translate_menu_accelerator(root, *native->menu, message))
                return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

void Win32Backend::post_to_main_impl(std::function<void()> task) {
    // The closure travels on the heap; the target's procedure takes ownership when it runs.
    auto* boxed = new std::function<void()>(std::move(task));
    if (!m_target ||
        !PostMessageW(m_target.get(), m_task_message, 0, reinterpret_cast<LPARAM>(boxed)))
        delete boxed;
}

void Win32Backend::post_to_worker_impl(std::function<void()> task) { m_workers.post(std::move(task)); }

}  // namespace velorin::platform::win32

namespace velorin::platform {

std::unique_ptr<Backend> make_backend(EventSink& sink) {
    return std::make_unique<win32::Win32Backend>(sink);
}

}  // namespace velorin::platform
