// A platform backend for tests: windows are records, the "native loop" is a queue of scripted
// events, and everything the core asks of it is logged.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace velorin::testing {

// Stands in for a native window system by keeping each window, web view and menu in maps that
// tests can read and change. A test queues steps in script, and each dispatch runs one of them on
// the caller's thread; events, quits and posted tasks reach the core through the sink. Creating a
// window derives its live state from the spec, and destroying it drops its records before
// reporting the event. Later queries answer from those records and from the knobs, so a test can
// alter either between steps.
class FakeBackend final : public platform::Backend {
public:
    explicit FakeBackend(platform::EventSink& sink) : Backend(sink) {}

    // Knobs.
    bool fail_open = false;
    bool engine = true;
    std::string data_dir = "/tmp";
    manifest::Theme theme = manifest::Theme::Light;
    // Used for the primary monitor query only. Window states and the monitor list come from
    // monitor_list, so a test that changes the screen may have to set both. The work area is 40 px
    // shorter than the monitor, which lets a test tell which of the two was used.
    platform::MonitorInfo monitor{{0, 0, 1920, 1080}, platform::PixelRect{0, 0, 1920, 1040}, 96.0};
    platform::FrameInsets frame{8, 31, 8, 8};
    // Live windows: every created window gets a state from its spec, which tests may change.
    std::map<platform::WindowId, platform::WindowState> states;
    // The first entry is also the monitor that a new window's state reports.
    std::vector<platform::MonitorDetails> monitor_list{
        {"Fake-1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true}};
    std::optional<platform::PhysicalPosition> cursor = platform::PhysicalPosition{100, 200};
    // Empty at first, so a folder lookup finds nothing until a test adds an entry.
    std::map<platform::KnownFolder, std::string> folders;

    // What happened.
    std::map<platform::WindowId, platform::NativeWindowSpec> windows;
    // An entry here is what lets a window evaluate scripts and report web view bounds.
    std::map<platform::WindowId, webhost::WebViewRecord> webviews;
    std::vector<std::string> log;
    // Scripts evaluated in each window's page, in order.
    std::map<platform::WindowId, std::vector<std::string>> evaluated;

    // Menus: the window menus shown, and each pop-up with where it was asked for.
    struct MenuShown {
        platform::NativeMenu menu;
        platform::MenuActivation on_activate;
    };
    struct PopupShown {
        platform::WindowId window = 0;
        platform::NativeMenu menu;
        std::optional<platform::PhysicalPosition> at;
        platform::MenuActivation on_activate;
    };
    // Holds the latest menu for each window, whereas popups keeps every request in order, even
    // after its window is destroyed. The stored callbacks let a test activate an item itself.
    std::map<platform::WindowId, MenuShown> window_menus;
    std::vector<PopupShown> popups;

    // Scripted native events, one per wait_and_dispatch.
    std::deque<std::function<void()>> script;

    // Calls the sink directly, without queueing and without checking that the window exists.
    void emit(platform::WindowId id, const platform::WindowEvent& e) { sink().on_window_event(id, e); }
    void quit() { sink().on_quit(); }
    // Hands the task to the sink at once, ahead of anything still queued in script;
    // post_to_main_impl waits its turn instead.
    void run_task(const std::function<void()>& f) { sink().on_posted_task(f); }

private:
    Result<void> open_impl() override {
        // Logged before the failure check, so a refused open still shows in the log.
        log.push_back("open");
        if (fail_open) return fail(ErrorKind::Runtime, "cannot open a display");
        return {};
    }
    std::string_view os_name_impl() const override { return "linux"; }
    bool engine_available_impl() override { return engine; }
    void show_runtime_missing_impl() override { log.push_back("show_runtime_missing"); }
    manifest::Theme system_theme_impl() override { return theme; }
    std::string local_data_dir_impl() override { return data_dir; }
    platform::MonitorInfo primary_monitor_impl() override { return monitor; }
    platform::FrameInsets frame_insets_impl() override { return frame; }
    Result<void> create_window_impl(platform::WindowId id, const platform::NativeWindowSpec& spec) override {
        log.push_back("create_window " + std::to_string(id));
        windows[id] = spec;
        // The state is a snapshot: later changes to the stored spec do not reach it.
        states[id] = state_from(spec);
        return {};
    }
    Result<void> create_webview_impl(platform::WindowId id, const webhost::WebViewRecord& r) override {
        log.push_back("create_webview " + std::to_string(id));
        webviews[id] = r;
        return {};
    }
    void destroy_window_impl(platform::WindowId id) override {
        log.push_back("destroy_window " + std::to_string(id));
        webviews.erase(id);
        states.erase(id);
        window_menus.erase(id);
        // The event goes out last, so a handler that asks about the window already finds it gone.
        // erase returns 0 for an unknown id, so a second destroy is logged but sends no second
        // event. Evaluated scripts stay available for checking afterwards.
        if (windows.erase(id)) emit(id, platform::window_event::Destroyed{});
    }
    void evaluate_script_impl(platform::WindowId id, std::string script) override {
        // Scripts for a window without a web view are dropped without a log entry.
        if (webviews.count(id)) evaluated[id].push_back(std::move(script));
    }
    void wait_and_dispatch_impl() override {
        if (script.empty()) {
            // A test whose loop would block forever is a failing test, not a hang.
            log.push_back("idle");
            sink().on_quit();
            return;
        }
        // The step leaves the queue before it runs, so it can append further steps or dispatch
        // again without being run twice.
        auto step = std::move(script.front());
        script.pop_front();
        step();
    }
    void post_to_main_impl(std::function<void()> task) override {
        // Joins the back of the same queue as the scripted events, so the task runs after those
        // already waiting.
        script.push_back([this, task = std::move(task)] { sink().on_posted_task(task); });
    }
    // The fake's worker is the caller's thread: the task runs at once.
    void post_to_worker_impl(std::function<void()> task) override {
        log.push_back("post_to_worker");
        task();
    }
    // Reads windows, not states: a test can erase only the state to get a window that exists but
    // has none to report.
    bool has_window_impl(platform::WindowId id) const override { return windows.count(id) > 0; }

    std::optional<platform::WindowState> window_state_impl(platform::WindowId id) override {
        auto it = states.find(id);
        if (it == states.end()) return std::nullopt;
        return it->second;
    }
    std::vector<platform::MonitorDetails> monitors_impl() override { return monitor_list; }
    std::optional<platform::PhysicalPosition> cursor_position_impl() override { return cursor; }
    Result<void> toggle_maximize_impl(platform::WindowId id) override {
        log.push_back("toggle_maximize " + std::to_string(id));
        // Throws std::out_of_range when the window has no state, unlike the queries, which return
        // an empty optional.
        platform::WindowState& state = states.at(id);
        // Restoring works whatever the flags say, but maximizing needs both maximizable and
        // resizable. Otherwise nothing changes, and the call still succeeds and is logged. No
        // event is sent, and the stored rectangles stay as they were.
        if (state.maximized) state.maximized = false;
        else if (state.maximizable && state.resizable) state.maximized = true;
        return {};
    }
    std::optional<platform::WebviewBounds> webview_bounds_impl(platform::WindowId id) override {
        auto it = states.find(id);
        if (it == states.end() || !webviews.count(id)) return std::nullopt;
        // The web view fills the client area from its own origin, so the bounds follow any change
        // a test makes to the inner size.
        return platform::WebviewBounds{{0, 0, it->second.inner.width, it->second.inner.height}};
    }
    std::optional<std::string> known_folder_impl(platform::KnownFolder folder) override {
        auto it = folders.find(folder);
        if (it == folders.end()) return std::nullopt;
        return it->second;
    }

    Result<void> set_window_menu_impl(platform::WindowId id, const platform::NativeMenu& menu,
                                      platform::MenuActivation on_activate) override {
        log.push_back("set_window_menu " + std::to_string(id));
        // Replaces any earlier menu of this window; whether the window exists is not checked.
        window_menus[id] = {menu, std::move(on_activate)};
        return {};
    }
    Result<void> popup_menu_impl(platform::WindowId id, const platform::NativeMenu& menu,
                                 std::optional<platform::PhysicalPosition> at,
                                 platform::MenuActivation on_activate) override {
        log.push_back("popup_menu " + std::to_string(id));
        popups.push_back({id, menu, at, std::move(on_activate)});
        return {};
    }

    // A window as the fake's window system would show it: at its placement, the frame around it.
    platform::WindowState state_from(const platform::NativeWindowSpec& spec) const {
        platform::WindowState state;
        const platform::Placement& p = spec.placement;
        const platform::PhysicalPosition at = p.position.value_or(platform::PhysicalPosition{});
        const auto w = static_cast<std::int32_t>(p.inner.width);
        const auto h = static_cast<std::int32_t>(p.inner.height);
        // An undecorated window gets no insets, which makes its outer and inner rectangles equal.
        const platform::FrameInsets f = spec.flags.decorations ? frame : platform::FrameInsets{};
        state.title = spec.title;
        // The placement's position is the frame's corner, and the client area sits inside it. At
        // (100, 50) with 800 x 600 inside, a 31 px top and 8 px on the other sides, outer is 816 x
        // 639 and inner starts at (108, 81). The bottom border counts here, though placement
        // leaves it out.
        state.outer = {at.x, at.y, w + f.left + f.right, h + f.top + f.bottom};
        state.inner = {at.x + f.left, at.y + f.top, w, h};
        state.scale_factor = p.scale;
        state.fullscreen = spec.flags.fullscreen;
        state.maximized = spec.flags.maximized;
        // A hidden or unfocusable window does not start focused, even if its spec asks for focus.
        state.focused = spec.flags.focus && spec.flags.focusable && spec.flags.visible;
        state.decorated = spec.flags.decorations;
        state.resizable = spec.flags.resizable;
        state.maximizable = spec.flags.maximizable;
        state.minimizable = spec.flags.minimizable;
        state.closable = spec.flags.closable;
        state.visible = spec.flags.visible;
        state.always_on_top = spec.flags.always_on_top;
        // Without a theme in the spec this is Light, whatever the theme knob says.
        state.theme = spec.theme.value_or(manifest::Theme::Light);
        // With an empty monitor list the state keeps its default monitor value.
        if (!monitor_list.empty()) state.monitor = monitor_list.front();
        return state;
    }
};

}  // namespace velorin::testing
