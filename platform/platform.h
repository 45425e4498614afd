// The platform seam: what the core needs from a window system and a web engine.
//
// The core owns every decision (placement, close rules, exit status, what a web view is given);
// a backend only turns native events into calls on the EventSink and core requests into native
// calls. Public methods here hold the shared checks; backends implement the *_impl hooks. The
// backend is chosen once, when the program is linked (make_backend).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "manifest/icon.h"
#include "manifest/window_definition.h"
#include "platform/geometry.h"
#include "platform/window_event.h"
#include "webhost/webview_record.h"

namespace velorin::platform {

using WindowId = std::uint32_t;

struct MonitorInfo {
    platform::PixelRect bounds;                    // physical pixels
    std::optional<platform::PixelRect> work_area;  // without panels and taskbars
    std::optional<double> dpi;                  // absent when it cannot be read
};

// ---- live windows: what the bridge's window, web view and path modules read ------------------
// Everything in physical pixels and screen coordinates.

struct MonitorDetails {
    std::string name;  // the system's name of the output or display device
    platform::PixelRect bounds;
    platform::PixelRect work_area;  // without panels and taskbars; the bounds when unknown
    double scale_factor = 1.0;
    bool primary = false;
};

// One live window as the window system sees it now.
struct WindowState {
    std::string title;
    platform::PixelRect outer;  // the frame included
    platform::PixelRect inner;  // the client area
    double scale_factor = 1.0;
    bool fullscreen = false;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
    bool decorated = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool visible = true;
    bool enabled = true;
    bool always_on_top = false;
    manifest::Theme theme = manifest::Theme::Light;
    std::optional<MonitorDetails> monitor;  // the monitor that holds most of the window
};

// Where a window's web view sits inside its client area.
struct WebviewBounds {
    platform::PixelRect rect;  // relative to the client area's top-left corner
};

// The user's folders that the path module resolves directory names against.
enum class KnownFolder {
    Home,
    Temp,
    RoamingData,  // Windows: roaming application data; Linux: the XDG data home
    LocalData,    // Windows: local application data; Linux: the XDG data home
    Config,       // Windows: roaming application data; Linux: the XDG config home
    Cache,        // Windows: local application data; Linux: the XDG cache home
    Desktop,
    Documents,
    Downloads,
    Pictures,
    Music,
    Videos,
    Public,
};

// What the native window is given: everything is already decided and in physical pixels.
struct NativeWindowSpec {
    std::string title;
    platform::Placement placement;
    manifest::WindowFlags flags;
    std::optional<manifest::Theme> theme;
    std::optional<manifest::Color> background_color;
    std::optional<manifest::Icon> icon;
    std::optional<std::string> class_name;
};

// ---- menus: the window menu bar and pop-up menus ----------------------------------------------
// The bridge keeps the menu model; a backend is handed a snapshot of it to show, and shows a new
// snapshot whenever the model changes.

// A keyboard shortcut shown beside an item and, where the system supports it, bound to it.
struct MenuAccelerator {
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool super = false;  // the Windows / Super key
    // "A" to "Z", "0" to "9", "F1" to "F24", one of Space, Tab, Enter, Escape, Backspace, Delete,
    // Insert, Home, End, PageUp, PageDown, Up, Down, Left, Right, or one of the characters
    // + - = , . / \ ; ' ` [ ].
    std::string key;
};

// Items whose action the system defines.
enum class PredefinedMenuItem {
    Separator,
    Copy,
    Cut,
    Paste,
    SelectAll,
    Undo,
    Redo,
    Minimize,
    Maximize,
    Fullscreen,
    // Hide to BringAllToFront belong to macOS; other systems show nothing for them.
    Hide,
    HideOthers,
    ShowAll,
    Services,
    BringAllToFront,
    CloseWindow,
    Quit,
    About,
};

// What a backend makes of a predefined item: a separator; nothing (the item belongs to another
// system, or is an action this backend cannot carry out); an item whose action the backend
// carries out itself; or an item reported through the activation callback like any other.
enum class PredefinedRole { Separator, Hidden, SystemAction, Reported };
// `full_screen_toggle`: whether the backend can switch a live window to full screen.
PredefinedRole predefined_role(PredefinedMenuItem item, bool full_screen_toggle);

struct MenuIcon {
    std::shared_ptr<const std::vector<std::uint8_t>> rgba;  // straight RGBA, rows top to bottom
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct NativeMenuItem {
    enum class Kind { Normal, Check, Submenu, Predefined };
    Kind kind = Kind::Normal;
    // Reported through the menu's activation callback when the user picks the item; 0: the item
    // reports nothing (the backend carries out a predefined item's action itself).
    std::uint32_t command = 0;
    std::string text;
    bool enabled = true;
    bool checked = false;  // check items
    std::optional<MenuAccelerator> accelerator;
    std::optional<MenuIcon> icon;
    PredefinedMenuItem predefined = PredefinedMenuItem::Separator;  // predefined items
    std::vector<NativeMenuItem> items;                                // submenus
};

struct NativeMenu {
    std::vector<NativeMenuItem> items;
};

// Told, on the main thread and after the menu has closed, which item's command the user picked.
using MenuActivation = std::function<void(std::uint32_t command)>;

// Whether a menu picture can be shown: pixels for every point of a non-empty picture. Menus
// reach the backends only with such pictures; any other is left out, as if the item had none.
bool usable_menu_icon(const MenuIcon& icon);

// The error for a window number that names no live window. Pages see its text.
std::unexpected<Error> window_not_found();

// Implemented by the window shell. Backends call it from their native callbacks on the main
// thread; the shell runs each call inside the event loop's handler boundary.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void on_window_event(WindowId id, const platform::WindowEvent& event) = 0;
    // A task posted with Backend::post_to_main, now running on the main thread.
    virtual void on_posted_task(const std::function<void()>& task) = 0;
    // The native loop was told to quit (the equivalent of WM_QUIT).
    virtual void on_quit() = 0;
};

class Backend {
public:
    explicit Backend(EventSink& sink) : m_sink(sink) {}
    virtual ~Backend() = default;
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    // Connects to the window system. Fails with a clear message when there is none (no display).
    Result<void> open() { return open_impl(); }

    // "linux" or "windows": the name the page scripts are given.
    std::string_view os_name() const { return os_name_impl(); }

    // Whether the web engine can create web views at all; asked once when the loop is created.
    bool engine_available() { return engine_available_impl(); }
    // Tells the user that the web engine is missing, before the window that needed it fails
    // (Windows: a modal dialog with the runtime's download link; it returns when dismissed).
    void show_runtime_missing() { show_runtime_missing_impl(); }

    // The theme the system prefers for applications.
    manifest::Theme system_theme() { return system_theme_impl(); }

    // The user's local application-data folder (the XDG data home on Linux).
    std::string local_data_dir() { return local_data_dir_impl(); }

    MonitorInfo primary_monitor() { return primary_monitor_impl(); }
    // The frame that the system draws around a client area, in physical pixels.
    platform::FrameInsets frame_insets(bool decorations) {
        return decorations ? frame_insets_impl() : platform::FrameInsets{};
    }

    // The window numbers below are checked here, once: a *_impl hook that takes one is only
    // called for a live window. destroy_window is the exception, because a backend may still
    // hold what is left of a window that the system has already taken down.

    Result<void> create_window(WindowId id, const NativeWindowSpec& spec);
    // The backend calls the record's handlers as they are: the shell has already put each one
    // inside the event loop's handler boundary.
    Result<void> create_webview(WindowId id, const webhost::WebViewRecord& record);
    // Releases the window's web views, then destroys the native window. The backend reports
    // Destroyed through the sink when the window is gone.
    void destroy_window(WindowId id) { destroy_window_impl(id); }

    // Runs a script in the window's web view, in its top-level document. Main thread only; does
    // nothing when the window or its web view is gone.
    void evaluate_script(WindowId id, std::string script);

    // Blocks until the window system has something, then dispatches what is ready.
    void wait_and_dispatch() { wait_and_dispatch_impl(); }
    // Callable from any thread: runs the task on the main thread, inside the loop.
    void post_to_main(std::function<void()> task) { post_to_main_impl(std::move(task)); }
    // Callable from any thread: runs the task on one of the platform's worker threads. Tasks
    // still queued or running when the backend goes are finished before it is gone.
    void post_to_worker(std::function<void()> task) { post_to_worker_impl(std::move(task)); }

    // ---- live windows (main thread) ------------------------------------------------------------
    // The state of a live window; nothing when there is no such window.
    std::optional<WindowState> window_state(WindowId id);
    // Every monitor, the primary one flagged.
    std::vector<MonitorDetails> monitors() { return monitors_impl(); }
    // Where the pointer is, when the system tells.
    std::optional<platform::PhysicalPosition> cursor_position() { return cursor_position_impl(); }
    // Maximises the window, or restores it when it is maximised; a window that cannot be
    // maximised stays as it is. Fails when there is no such window.
    Result<void> toggle_maximize(WindowId id);
    // The window's web view; nothing when the window has none.
    std::optional<WebviewBounds> webview_bounds(WindowId id);
    // A folder of the user's; nothing when the system knows no such folder.
    std::optional<std::string> known_folder(KnownFolder folder) {
        return known_folder_impl(folder);
    }

    // ---- menus (main thread) -------------------------------------------------------------------
    // Shows the menu as the window's menu bar, in place of the one it had; a menu without items
    // removes the bar. Fails when there is no such window.
    Result<void> set_window_menu(WindowId id, const NativeMenu& menu, MenuActivation on_activate);
    // Pops the menu up over the window, at a point of its client area (physical pixels) or, without
    // one, at the pointer. Fails when there is no such window.
    Result<void> popup_menu(WindowId id, const NativeMenu& menu,
                            std::optional<platform::PhysicalPosition> at, MenuActivation on_activate);

protected:
    EventSink& sink() { return m_sink; }

    virtual Result<void> open_impl() = 0;
    virtual std::string_view os_name_impl() const = 0;
    virtual bool engine_available_impl() = 0;
    virtual void show_runtime_missing_impl() = 0;
    virtual manifest::Theme system_theme_impl() = 0;
    virtual std::string local_data_dir_impl() = 0;
    virtual MonitorInfo primary_monitor_impl() = 0;
    virtual platform::FrameInsets frame_insets_impl() = 0;
    // Whether the number names a window that is still there (created, and not yet destroyed).
    virtual bool has_window_impl(WindowId id) const = 0;
    // The window's icon, when it has one, has passed manifest::make_icon.
    virtual Result<void> create_window_impl(WindowId id, const NativeWindowSpec& spec) = 0;
    virtual Result<void> create_webview_impl(WindowId id, const webhost::WebViewRecord& record) = 0;
    virtual void destroy_window_impl(WindowId id) = 0;
    virtual void evaluate_script_impl(WindowId id, std::string script) = 0;
    virtual void wait_and_dispatch_impl() = 0;
    virtual void post_to_main_impl(std::function<void()> task) = 0;
    virtual void post_to_worker_impl(std::function<void()> task) = 0;
    // Live windows.
    virtual std::optional<WindowState> window_state_impl(WindowId id) = 0;
    virtual std::vector<MonitorDetails> monitors_impl() = 0;
    virtual std::optional<platform::PhysicalPosition> cursor_position_impl() = 0;
    virtual Result<void> toggle_maximize_impl(WindowId id) = 0;
    virtual std::optional<WebviewBounds> webview_bounds_impl(WindowId id) = 0;
    virtual std::optional<std::string> known_folder_impl(KnownFolder folder) = 0;
    // Menus: gtk/menu.cpp, win32/menu.cpp. Every picture in the menu is a usable one.
    virtual Result<void> set_window_menu_impl(WindowId id, const NativeMenu& menu,
                                              MenuActivation on_activate) = 0;
    virtual Result<void> popup_menu_impl(WindowId id, const NativeMenu& menu,
                                         std::optional<platform::PhysicalPosition> at,
                                         MenuActivation on_activate) = 0;

private:
    EventSink& m_sink;
};

// Defined by the backend linked into the program.
std::unique_ptr<Backend> make_backend(EventSink& sink);

}  // namespace velorin::platform
