// The running application: the manager (configuration, windows by label) and the window shell
// (native windows by number, the event loop, run events), which is also the page bridge's host.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/host.h"
#include "context/app_context.h"
#include "platform/platform.h"
#include "shell/event_loop.h"
#include "shell/placement.h"
#include "platform/run_event.h"
#include "webhost/navigation_decision.h"

namespace velorin::shell {

// Values the builder contributes to the manager.
class App;
struct BuilderSettings {
    std::string invoke_key;
    std::string bridge_init_script;
    // Runs once when the loop starts, after the start-up windows exist.
    std::function<Result<void>(App&)> setup_hook;
    // The application's own hooks; this program installs none. A web view's own navigation hook
    // is asked before the modules' hooks; the page-load hook hears of loads before the modules.
    webhost::NavigationHook navigation_hook;
    std::function<void(std::string_view webview_label, webhost::PageLoad, std::string_view address)>
        page_load_hook;
};

// Records kept in the managed state store.
struct ManagedState {
    std::vector<std::string> process_args;  // stored, never interpreted
    std::vector<std::string> access_scopes;  // empty
};

// Everything the configuration says, moved in from the application context, and the windows by
// label. Read through the manager from start-up step 5 on.
class AppManager {
public:
    AppManager(context::AppContext context, BuilderSettings settings);

    const manifest::AppManifest& manifest() const { return m_manifest; }
    const manifest::PackageInfo& package_info() const { return m_package_info; }
    const std::optional<manifest::Icon>& default_window_icon() const { return m_default_window_icon; }
    const webhost::AssetProvider& assets() const { return *m_assets; }
    webhost::AssetProvider& assets() { return *m_assets; }
    const std::string& invoke_key() const { return m_settings.invoke_key; }
    const std::string& bridge_init_script() const { return m_settings.bridge_init_script; }
    const BuilderSettings& settings() const { return m_settings; }
    std::function<Result<void>(App&)> take_setup_hook() {
        return std::exchange(m_settings.setup_hook, nullptr);
    }

    ManagedState& state() { return m_state; }

    // Windows by label.
    std::optional<platform::WindowId> window_by_label(std::string_view label) const;
    void add_window(std::string label, platform::WindowId id);
    void remove_window(std::string_view label);
    std::vector<std::string> window_labels() const;

private:
    manifest::AppManifest m_manifest;
    std::unique_ptr<webhost::AssetProvider> m_assets;
    std::optional<manifest::Icon> m_default_window_icon;
    std::optional<std::vector<std::uint8_t>> m_app_icon;
    manifest::PackageInfo m_package_info;
    context::BridgePattern m_pattern;
    std::optional<std::vector<std::string>> m_module_scripts;
    BuilderSettings m_settings;
    ManagedState m_state;
    std::map<std::string, platform::WindowId, std::less<>> m_windows;
};

// The native windows, the event loop and the run events; the host of the page bridge.
class App final : public platform::EventSink, public bridge::Host {
public:
    // The manager is built in place from the context and the builder's settings: it owns locks
    // and is never moved.
    App(context::AppContext context, BuilderSettings settings);
    ~App() override;

    // Opens the window system and asks once whether the web engine is available.
    Result<void> create_event_loop(std::unique_ptr<platform::Backend> backend);

    AppManager& manager() { return m_manager; }
    bridge::Bridge& bridge() { return m_bridge; }
    platform::Backend& backend() { return *m_backend; }
    EventLoop& loop() { return m_loop; }

    // Creates the window and its web view from a definition.
    Result<platform::WindowId> create_window(const manifest::WindowDefinition& definition);
    // Asks for a window's close as the close button does.
    void request_close(platform::WindowId id) override;
    std::size_t window_count() const { return m_windows.size(); }
    std::optional<std::string> label_of(platform::WindowId id) const;

    // Runs the loop: the start-up actions, the pump, the exit event and the release of what the
    // application holds. Returns the exit status; a fatal stop leaves as a FatalStop exception.
    int run(platform::RunCallback callback);

    // platform::EventSink
    void on_window_event(platform::WindowId id, const platform::WindowEvent& event) override;
    void on_posted_task(const std::function<void()>& task) override;
    void on_quit() override;

    // bridge::Host
    const manifest::AppManifest& manifest() const override { return m_manager.manifest(); }
    const manifest::PackageInfo& package_info() const override { return m_manager.package_info(); }
    std::optional<platform::WindowId> window_by_label(std::string_view label) const override {
        return m_manager.window_by_label(label);
    }
    std::vector<std::string> window_labels() const override { return m_manager.window_labels(); }
    std::optional<platform::WindowState> window_state(platform::WindowId id) override {
        return m_backend->window_state(id);
    }
    std::vector<platform::MonitorDetails> monitors() override { return m_backend->monitors(); }
    std::optional<platform::PhysicalPosition> cursor_position() override {
        return m_backend->cursor_position();
    }
    Result<void> toggle_maximize(platform::WindowId id) override { return m_backend->toggle_maximize(id); }
    std::optional<platform::WebviewBounds> webview_bounds(platform::WindowId id) override {
        return m_backend->webview_bounds(id);
    }
    std::optional<std::string> known_folder(platform::KnownFolder folder) override {
        return m_backend->known_folder(folder);
    }
    Result<void> set_window_menu(platform::WindowId id, const platform::NativeMenu& menu,
                                 platform::MenuActivation on_activate) override {
        return m_backend->set_window_menu(id, menu, std::move(on_activate));
    }
    Result<void> popup_menu(platform::WindowId id, const platform::NativeMenu& menu,
                            std::optional<platform::PhysicalPosition> at,
                            platform::MenuActivation on_activate) override {
        return m_backend->popup_menu(id, menu, at, std::move(on_activate));
    }

private:
    // The context's permission authority goes straight to the bridge; the rest of the context
    // goes to the manager. `authority` is taken out before the manager takes the context.
    App(access::PermissionAuthority authority, context::AppContext&& context,
        BuilderSettings&& settings);

    struct WindowEntry {
        std::string label;
    };

    void start_up_actions();
    // The handlers every web view gets: the navigation decision and the page-load reports.
    webhost::WebViewHandlers webview_handlers(const std::string& label);
    // Puts the record's callbacks, the bridge's among them, inside the loop's handler boundary,
    // so that a backend calls them as they are, straight from the engine.
    void enter_through_loop(webhost::WebViewRecord& record);
    // Evaluates answers and events in the page of whatever window has this label then, from any
    // thread.
    bridge::EvaluateScript page_evaluator(const std::string& label);
    void deliver_run_event(const platform::RunEvent& event);
    void handle_window_event(platform::WindowId id, const platform::WindowEvent& event);
    void request_exit();

    AppManager m_manager;
    bridge::Bridge m_bridge;
    std::unique_ptr<platform::Backend> m_backend;
    EventLoop m_loop;
    platform::RunCallback m_callback;
    std::map<platform::WindowId, WindowEntry> m_windows;
    platform::WindowId m_next_window_id = 1;
    bool m_engine_available = false;
    bool m_setup_run = false;
};

}  // namespace velorin::shell
