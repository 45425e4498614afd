// The Windows backend: Win32 top-level windows, the thread's message queue as the event loop,
// and WebView2 web views (webview.cpp) started through the loader the program carries. With no
// runtime installed (or no loader beside the program) the user is told so and the start fails.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/platform.h"
#include "platform/win32/dpi.h"
#include "platform/win32/handles.h"
#include "platform/win32/webview.h"
#include "platform/win32/webview2_loader.h"
#include "platform/win32/worker_pool.h"

namespace velorin::platform::win32 {

struct WindowMenu;

// Class name of our top-level windows when a definition names none.
inline constexpr wchar_t kDefaultWindowClass[] = L"velorin_window";

class Win32Backend final : public Backend {
  public:
    explicit Win32Backend(EventSink& sink);
    ~Win32Backend() override;

    // The native window behind a window number; nullptr when there is none. For checks that
    // need the real window (placement tests).
    HWND native_window(WindowId id) const;
    // Which call made the process DPI aware (known after open).
    DpiAwareness dpi_awareness() const { return m_dpi_awareness; }

    // Called by the window procedures, on the main thread.
    void report(WindowId id, const platform::WindowEvent& event) { sink().on_window_event(id, event); }
    void run_posted(const std::function<void()>& task) { sink().on_posted_task(task); }
    UINT task_message() const { return m_task_message; }

    struct NativeWindow;

  private:
    Result<void> open_impl() override;
    std::string_view os_name_impl() const override { return "windows"; }
    bool engine_available_impl() override;
    void show_runtime_missing_impl() override;
    manifest::Theme system_theme_impl() override;
    std::string local_data_dir_impl() override;
    MonitorInfo primary_monitor_impl() override;
    platform::FrameInsets frame_insets_impl() override;
    Result<void> create_window_impl(WindowId id, const NativeWindowSpec& spec) override;
    Result<void> create_webview_impl(WindowId id, const webhost::WebViewRecord& record) override;
    void destroy_window_impl(WindowId id) override;
    void evaluate_script_impl(WindowId id, std::string script) override;
    void wait_and_dispatch_impl() override;
    void post_to_main_impl(std::function<void()> task) override;
    void post_to_worker_impl(std::function<void()> task) override;
    bool has_window_impl(WindowId id) const override;
    // The record of a live window (the seam has checked the number).
    NativeWindow& live(WindowId id) const { return *m_windows.at(id); }
    // Live windows: window_queries.cpp.
    std::optional<WindowState> window_state_impl(WindowId id) override;
    std::vector<MonitorDetails> monitors_impl() override;
    std::optional<platform::PhysicalPosition> cursor_position_impl() override;
    Result<void> toggle_maximize_impl(WindowId id) override;
    std::optional<WebviewBounds> webview_bounds_impl(WindowId id) override;
    std::optional<std::string> known_folder_impl(KnownFolder folder) override;
    // Menus: menu.cpp.
    Result<void> set_window_menu_impl(WindowId id, const NativeMenu& menu,
                                      MenuActivation on_activate) override;
    Result<void> popup_menu_impl(WindowId id, const NativeMenu& menu,
                                 std::optional<platform::PhysicalPosition> at,
                                 MenuActivation on_activate) override;

    Result<void> register_window_class(const std::wstring& name);
    // Web views: webview.cpp.
    void serve_resource_request(WebViewHost& host, ICoreWebView2WebResourceRequestedEventArgs* args);
    void load_extensions(WebViewHost& host, const std::string& folder);
    // The page asked to close: its web view goes, the window stays.
    void close_webview(WindowId id);
    // One message of the loop, menu shortcuts first; also used by the web view's nested waits.
    void dispatch_message(MSG& message);

    HINSTANCE m_instance = nullptr;
    DpiAwareness m_dpi_awareness = DpiAwareness::None;
    UINT m_task_message = 0;
    std::set<std::wstring> m_classes;  // registered by us, unregistered on destruction
    UniqueHwnd m_target;               // message-only window that receives posted tasks
    // The runtime query, asked once: the loader when a runtime answered, else why not.
    std::optional<Result<std::string>> m_runtime_version;
    std::optional<WebView2Loader> m_loader;
    // Held while an engine environment is created.
    std::recursive_mutex m_environment_lock;  // a nested wait may create another web view
    bool m_ole_initialized = false;
    std::map<WindowId, std::unique_ptr<NativeWindow>> m_windows;
    // Declared last: destroyed first, so that no task still runs when the rest goes.
    WorkerPool m_workers;
};

// One top-level window. The window procedure finds it through GWLP_USERDATA.
struct Win32Backend::NativeWindow {
    Win32Backend* backend = nullptr;
    WindowId id = 0;
    UniqueHwnd hwnd;
    UniqueIcon icon;
    UniqueGdiObject background;  // brush; none: the class background
    // Size limits of the client area in physical pixels at the scale the window was created with;
    // after a DPI change they are rescaled, so that they stay the same logical size.
    double creation_scale = 1.0;
    std::optional<platform::PhysicalSize> min_inner, max_inner;
    std::optional<manifest::Theme> fixed_theme;  // the definition's; none: follow the system
    manifest::Theme theme = manifest::Theme::Light;
    // The last reported values: the system repeats WM_SIZE and WM_MOVE for changes of state
    // that leave them as they were.
    std::optional<platform::window_event::Resized> last_size;
    std::optional<platform::window_event::Moved> last_position;
    // The menu bar's items by command id (menu.h); the window owns the menu itself.
    std::shared_ptr<WindowMenu> menu;
    // The window's web view; released before the window itself is destroyed.
    std::unique_ptr<WebViewHost> webview;
};

}  // namespace velorin::platform::win32
