// The Linux backend: GTK 3 windows with a WebKitGTK 4.1 web view each.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/gtk/handles.h"
#include "platform/gtk/scheme.h"
#include "platform/gtk/worker_pool.h"
#include "platform/platform.h"

namespace velorin::platform::gtk {

class GtkBackend final : public Backend {
public:
    explicit GtkBackend(EventSink& sink);
    ~GtkBackend() override;

    // Called by the native signal handlers.
    void report(WindowId id, const platform::WindowEvent& event) { sink().on_window_event(id, event); }
    void run_posted(const std::function<void()>& task) { sink().on_posted_task(task); }
    // A request for one of the registered custom schemes (main thread).
    void serve_scheme_request(WebKitURISchemeRequest* request);

    struct DragState;

    struct NativeWindow;

private:
    Result<void> open_impl() override;
    std::string_view os_name_impl() const override { return "linux"; }
    bool engine_available_impl() override;
    // The fatal-stop report on standard error already says what is missing.
    void show_runtime_missing_impl() override {}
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

    NativeWindow* window_of_view(const void* view);
    WebKitWebContext* web_context_for(const webhost::WebViewRecord& record);
    void register_schemes(WebKitWebContext* context, const webhost::WebViewRecord& record);

    // The system's theme changed (GTK's theme name): windows that follow it are told.
    void on_system_theme_changed();

    bool m_open = false;
    int m_scale = 1;  // GDK's integer scale of the primary monitor
    // GTK's dark preference as the user's settings gave it, before our windows set their own.
    bool m_user_prefers_dark = false;
    std::optional<platform::FrameInsets> m_frame;
    std::map<WindowId, std::unique_ptr<NativeWindow>> m_windows;
    // One engine context per browsing-data folder, made on first use.
    std::map<std::string, GObjectPtr<WebKitWebContext>> m_contexts;
    GObjectPtr<WebKitWebContext> m_ephemeral_context;
    // Scheme names are registered once per engine context; the handlers are per web view.
    std::map<WebKitWebContext*, std::set<std::string>> m_registered_schemes;
    // Tasks still queued in GLib's main context when the backend goes find this expired and are
    // dropped instead of reaching a backend that no longer exists.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
    // Declared last: destroyed first, so that no task still runs when the rest goes.
    std::unique_ptr<WorkerPool> m_workers;
};

// A file drag over a web view that the shell has taken over.
struct GtkBackend::DragState {
    enum class Phase { None, Entering, Inside, Dropping };
    Phase phase = Phase::None;
    std::int32_t x = 0, y = 0;  // physical pixels in the web view
    guint pending_leave = 0;    // idle source that reports a leave unless a drop follows
    ~DragState() {
        if (pending_leave) g_source_remove(pending_leave);
    }
};

// One top-level window and its web view. Signal handlers get a pointer to it as their data.
struct GtkBackend::NativeWindow {
    GtkBackend* backend = nullptr;
    WindowId id = 0;
    GtkWidget* window = nullptr;   // owned by GTK's toplevel list until destroyed
    GtkWidget* webview = nullptr;  // child of window
    // The custom schemes of the web view, from its record.
    std::map<std::string, webhost::SchemeHandler> schemes;
    webhost::WebViewHandlers handlers;
    bool zoom_hotkeys = false;
    std::unique_ptr<DragState> drag;  // only with the drag-and-drop takeover
    int last_width = -1, last_height = -1, last_x = INT32_MIN, last_y = INT32_MIN;
    bool focused = false;
    bool shown = true;  // the window's own visibility at creation; the web view shows it
    bool fixed_theme = false;  // its definition sets a theme; otherwise it follows the system
    manifest::Theme theme = manifest::Theme::Light;
    int scale = 1;
};

}  // namespace velorin::platform::gtk
