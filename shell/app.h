// The running application: the manager (configuration, bridge state, windows by label) and the
// window shell (native windows by number, the event loop, run events).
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

#include "access/call_decision.h"
#include "bridge/command_module.h"
#include "bridge/event_listeners.h"
#include "bridge/page_scripts.h"
#include "context/app_context.h"
#include "platform/platform.h"
#include "shell/event_loop.h"
#include "shell/run_event.h"
#include "webhost/navigation_decision.h"

namespace velorin::shell {

// Lets the window's listeners keep a window open when its close is requested.
class CloseRequestApi {
public:
    void prevent_close() { m_prevented = true; }
    bool prevented() const { return m_prevented; }

private:
    bool m_prevented = false;
};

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

// Everything the configuration says, moved in from the application context, plus the bridge's
// run-time state. Read through the manager from start-up step 5 on.
class AppManager {
public:
    AppManager(context::AppContext context, BuilderSettings settings);

    const manifest::AppManifest& manifest() const { return m_manifest; }
    const manifest::PackageInfo& package_info() const { return m_package_info; }
    const std::optional<manifest::Icon>& default_window_icon() const { return m_default_window_icon; }
    const context::AssetProvider& assets() const { return *m_assets; }
    context::AssetProvider& assets() { return *m_assets; }
    const std::string& invoke_key() const { return m_settings.invoke_key; }
    const std::string& bridge_init_script() const { return m_settings.bridge_init_script; }
    const BuilderSettings& settings() const { return m_settings; }
    std::function<Result<void>(App&)> take_setup_hook() {
        return std::exchange(m_settings.setup_hook, nullptr);
    }

    // The authority is consulted by bridge calls from the main thread and from workers.
    template <class F>
    auto with_authority(F&& f) const {
        std::lock_guard lock(m_authority_mutex);
        return f(m_authority);
    }

    // What the call decision reads: the invoke key, the local origin, the registered schemes, the
    // authority (consulted under its lock) and the modules.
    access::CallEnvironment call_environment(webhost::SchemeForm form);
    access::RegisteredSchemes& registered_schemes() { return m_schemes; }

    bridge::ModuleStore& modules() { return m_modules; }
    bridge::ListenerRegistry& listeners() { return m_listeners; }
    ManagedState& state() { return m_state; }

    // Windows by label.
    std::optional<platform::WindowId> window_by_label(std::string_view label) const;
    void add_window(std::string label, platform::WindowId id);
    void remove_window(std::string_view label);
    std::vector<std::string> window_labels() const;

    // The manager's listener of window events: the close rule and the page events.
    void on_window_event(const std::string& label, const WindowEvent& event, CloseRequestApi* close);
    void on_run_event(const RunEvent& event);

    // Delivers a page event to the listening pages. Installed by the bridge; until then events
    // have no page to reach.
    using PageEventEmitter = std::function<void(std::string_view event, std::string_view window_label,
                                                std::string_view payload_json)>;
    void set_page_event_emitter(PageEventEmitter emitter) { m_emit = std::move(emitter); }
    void emit_page_event(std::string_view event, std::string_view window_label,
                         std::string_view payload_json);

private:
    manifest::AppManifest m_manifest;
    std::unique_ptr<context::AssetProvider> m_assets;
    std::optional<manifest::Icon> m_default_window_icon;
    std::optional<std::vector<std::uint8_t>> m_app_icon;
    manifest::PackageInfo m_package_info;
    context::BridgePattern m_pattern;
    std::optional<std::vector<std::string>> m_module_scripts;
    mutable std::mutex m_authority_mutex;
    access::PermissionAuthority m_authority;
    BuilderSettings m_settings;
    bridge::ModuleStore m_modules;
    access::RegisteredSchemes m_schemes;
    bridge::ListenerRegistry m_listeners;
    ManagedState m_state;
    std::map<std::string, platform::WindowId, std::less<>> m_windows;
    PageEventEmitter m_emit;
};

// The native windows, the event loop and the run events.
class App final : public platform::EventSink {
public:
    // The manager is built in place from the context and the builder's settings: it owns locks
    // and is never moved.
    App(context::AppContext context, BuilderSettings settings);
    ~App() override;

    // Opens the window system and asks once whether the web engine is available.
    Result<void> create_event_loop(std::unique_ptr<platform::Backend> backend);

    AppManager& manager() { return m_manager; }
    platform::Backend& backend() { return *m_backend; }
    EventLoop& loop() { return m_loop; }

    // Creates the window and its web view from a definition.
    Result<platform::WindowId> create_window(const manifest::WindowDefinition& definition);
    // Asks for a window's close as the close button does.
    void request_close(platform::WindowId id);
    std::size_t window_count() const { return m_windows.size(); }
    std::optional<std::string> label_of(platform::WindowId id) const;

    // Runs the loop: the start-up actions, the pump, the exit event and the release of what the
    // application holds. Returns the exit status; a fatal stop leaves as a FatalStop exception.
    int run(RunCallback callback);

    // platform::EventSink
    void on_window_event(platform::WindowId id, const WindowEvent& event) override;
    void on_posted_task(const std::function<void()>& task) override;
    void on_quit() override;

private:
    struct WindowEntry {
        std::string label;
    };

    void start_up_actions();
    // The handlers every web view gets: the navigation decision and the page-load reports.
    webhost::WebViewHandlers webview_handlers(const std::string& label);
    // The page bridge of a new web view: its scripts, its `ipc` scheme, its message channel and
    // the evaluation of answers in its page.
    void add_bridge(webhost::WebViewRecord& record, const std::string& label, webhost::SchemeForm form);
    void deliver_run_event(const RunEvent& event);
    void handle_window_event(platform::WindowId id, const WindowEvent& event);
    void request_exit();

    AppManager m_manager;
    std::unique_ptr<platform::Backend> m_backend;
    EventLoop m_loop;
    RunCallback m_callback;
    std::map<platform::WindowId, WindowEntry> m_windows;
    platform::WindowId m_next_window_id = 1;
    bool m_engine_available = false;
    // Rendered once per run, when the first web view is made.
    std::optional<bridge::PageScripts> m_page_scripts;
    bool m_setup_run = false;
};

}  // namespace velorin::shell
