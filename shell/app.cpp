#include "shell/app.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include <nlohmann/json.hpp>

#include "bridge/event_scripts.h"
#include "bridge/ipc_scheme.h"
#include "bridge/message_channel.h"
#include "bridge/script_evaluation.h"
#include "bridge/page_events.h"
#include "base/main_thread.h"
#include "base/fatal.h"
#include "webhost/local_content.h"
#include "webhost/webview_record.h"

namespace velorin::shell {

// ---- AppManager ----------------------------------------------------------------------------------

AppManager::AppManager(context::AppContext context, BuilderSettings settings)
    : m_manifest(std::move(context.manifest)),
      m_assets(std::move(context.assets)),
      m_default_window_icon(context.default_window_icon),
      m_app_icon(std::move(context.app_icon)),
      m_package_info(std::move(context.package_info)),
      m_pattern(context.pattern),
      m_module_scripts(std::move(context.module_scripts)),
      m_settings(std::move(settings)) {}

std::optional<platform::WindowId> AppManager::window_by_label(std::string_view label) const {
    auto it = m_windows.find(label);
    if (it == m_windows.end()) return std::nullopt;
    return it->second;
}

void AppManager::add_window(std::string label, platform::WindowId id) {
    m_windows.emplace(std::move(label), id);
}

void AppManager::remove_window(std::string_view label) {
    auto it = m_windows.find(label);
    if (it != m_windows.end()) m_windows.erase(it);
}

std::vector<std::string> AppManager::window_labels() const {
    std::vector<std::string> out;
    for (const auto& [label, id] : m_windows) out.push_back(label);
    return out;
}

// ---- App -------------------------------------------------------------------------------------------

App::App(context::AppContext context, BuilderSettings settings)
    : App(std::move(context.authority), std::move(context), std::move(settings)) {}

App::App(access::PermissionAuthority authority, context::AppContext&& context,
         BuilderSettings&& settings)
    : m_manager(std::move(context), std::move(settings)),
      m_bridge(*this, m_manager.invoke_key(), std::move(authority)) {}

App::~App() = default;

Result<void> App::create_event_loop(std::unique_ptr<platform::Backend> backend) {
    m_backend = std::move(backend);
    VELORIN_TRY(m_backend->open());
    m_engine_available = m_backend->engine_available();
    return {};
}

std::optional<std::string> App::label_of(platform::WindowId id) const {
    auto it = m_windows.find(id);
    if (it == m_windows.end()) return std::nullopt;
    return it->second.label;
}

Result<platform::WindowId> App::create_window(const manifest::WindowDefinition& d) {
    VELORIN_TRY(manifest::validate_window_label(d.label));
    if (m_manager.window_by_label(d.label))
        return fail(ErrorKind::InvalidInput, manifest::duplicate_label_message(d.label));
    if (!m_engine_available) {
        m_backend->show_runtime_missing();
        return fail(ErrorKind::Runtime,
                    "runtime error: Could not find the webview runtime, make sure it is installed");
    }

    const platform::MonitorInfo monitor = m_backend->primary_monitor();
    PlacementInput input{monitor.bounds, monitor.work_area, monitor.dpi,
                         m_backend->frame_insets(d.flags.decorations)};

    platform::NativeWindowSpec spec;
    spec.title = d.title;
    spec.placement = place_window(d, input);
    spec.flags = d.flags;
    spec.theme = d.theme;
    spec.background_color = d.background_color;
    spec.class_name = d.window_classname;
    // A definition has no icon of its own: every window shows the default window icon.
    spec.icon = m_manager.default_window_icon();

    const webhost::SchemeForm form = webhost::scheme_form_for_os(m_backend->os_name());
    webhost::WebViewRecord record = VELORIN_TRY(webhost::make_webview_record(
        d, m_manager.manifest(), m_backend->local_data_dir(), form));
    // The folder exists, with its parents, before the engine is started over it.
    std::error_code ec;
    std::filesystem::create_directories(record.data_directory, ec);
    if (ec)
        return fail(ErrorKind::Io, "failed to create the browsing-data folder " +
                                       record.data_directory + ": " + ec.message());
    // Every web view serves the embedded files under the local origin.
    record.custom_schemes.emplace(
        std::string(webhost::kLocalScheme),
        webhost::local_content_scheme(std::make_shared<const webhost::LocalContentHandler>(
            m_manager.assets(),
            webhost::local_content_options(m_manager.manifest().app.security, form, d.use_https_scheme))));
    // The engine is told the window's current theme: the definition's, or the system's.
    if (!record.theme) record.theme = m_backend->system_theme();
    record.handlers = webview_handlers(d.label);
    m_bridge.attach(record, d.label, form, m_backend->os_name(), page_evaluator(d.label),
                    [this, label = d.label] { return m_manager.window_by_label(label).has_value(); });
    enter_through_loop(record);

    const platform::WindowId id = m_next_window_id++;
    VELORIN_TRY(m_backend->create_window(id, spec));
    if (auto created = m_backend->create_webview(id, record); !created) {
        m_backend->destroy_window(id);
        return std::unexpected(created.error());
    }
    m_windows.emplace(id, WindowEntry{d.label});
    m_manager.add_window(d.label, id);
    m_bridge.emit_page_event(bridge::page_event::kWindowCreated, d.label, bridge::page_payload::label(d.label));
    m_bridge.emit_page_event(bridge::page_event::kWebviewCreated, d.label, bridge::page_payload::label(d.label));
    return id;
}

webhost::WebViewHandlers App::webview_handlers(const std::string& label) {
    webhost::WebViewHandlers handlers;
    webhost::NavigationChain chain;
    chain.own_hook = m_manager.settings().navigation_hook;
    chain.registered = [this, label] { return m_manager.window_by_label(label).has_value(); };
    chain.module_hooks = [this] {
        std::vector<webhost::NavigationHook> hooks;
        for (bridge::CommandModule* module : m_bridge.modules().modules())
            hooks.push_back([module](const base::Url& target) { return module->allows_navigation(target); });
        return hooks;
    };
    handlers.navigation = [chain = std::move(chain)](std::string_view address) {
        return webhost::navigation_allowed(address, chain);
    };
    handlers.page_load = [this, label](webhost::PageLoad kind, std::string_view address) {
        if (const auto& hook = m_manager.settings().page_load_hook) hook(label, kind, address);
        for (bridge::CommandModule* module : m_bridge.modules().modules())
            module->on_page_load(label, kind, address);
    };
    // The closed page can no longer hear events, answer callbacks or hold the close button.
    handlers.closed = [this, label] { m_bridge.detach(label); };
    // A page whose process died is loaded again with a fresh bridge, unless it dies too often.
    handlers.content_process_gone = [this, label, recovery = std::make_shared<webhost::ContentProcessRecovery>()](
                                        webhost::ContentProcessEnd reason) {
        const bool reload = recovery->should_reload(webhost::ContentProcessRecovery::Clock::now());
        m_bridge.forget_page_listeners(label);
        const std::string line = webhost::content_process_line(label, reason, reload) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        return reload;
    };
    return handlers;
}

namespace {

// The engine calls back from inside its own C frames: nothing of ours may unwind through them,
// and once a handler has run into a fatal stop no other may run before the pump raises it.
template <class... Args>
void through_loop(EventLoop& loop, std::function<void(Args...)>& handler) {
    if (!handler) return;  // an empty handler keeps meaning the engine's own behaviour
    handler = [&loop, inner = std::move(handler)](Args... args) {
        loop.handle([&] { inner(args...); });
    };
}

// The same for a decision, which answers `untaken` when the stopping loop no longer takes it.
template <class... Args>
void through_loop(EventLoop& loop, std::function<bool(Args...)>& decide, bool untaken) {
    if (!decide) return;
    decide = [&loop, untaken, inner = std::move(decide)](Args... args) {
        bool answer = untaken;
        loop.handle([&] { answer = inner(args...); });
        return answer;
    };
}

}  // namespace

void App::enter_through_loop(webhost::WebViewRecord& record) {
    webhost::WebViewHandlers& h = record.handlers;
    // A navigation that could not be decided goes ahead, as with no handler at all.
    through_loop(m_loop, h.navigation, true);
    through_loop(m_loop, h.page_load);
    through_loop(m_loop, h.web_message);
    through_loop(m_loop, h.closed);
    through_loop(m_loop, h.new_window);
    through_loop(m_loop, h.document_title);
    through_loop(m_loop, h.download_started, false);
    through_loop(m_loop, h.download_finished);
    // A loss the stopping loop no longer takes is not answered with a reload.
    through_loop(m_loop, h.content_process_gone, false);

    // A scheme request is taken into the loop as a whole, where the engine hands it over. The
    // loop either serves it there, or hands it on to a worker; a request the stopping loop no
    // longer takes goes with its responder unanswered, which fails it instead of leaving the
    // page waiting.
    for (auto& [name, handler] : record.custom_schemes) {
        auto inner = std::make_shared<const webhost::SchemeHandler>(std::move(handler));
        if (record.main_thread_schemes.contains(name)) {
            handler = [this, inner](webhost::HttpRequest request, webhost::SchemeResponder respond) {
                m_loop.handle([&] { (*inner)(std::move(request), std::move(respond)); });
            };
        } else {
            handler = [this, inner](webhost::HttpRequest request, webhost::SchemeResponder respond) {
                m_loop.handle([&] {
                    m_backend->post_to_worker(
                        [inner, request = std::move(request), respond = std::move(respond)]() mutable {
                            (*inner)(std::move(request), std::move(respond));
                        });
                });
            };
        }
    }
}

bridge::EvaluateScript App::page_evaluator(const std::string& label) {
    return [this, label](std::string script) {
        auto run = [this, label, script = std::move(script)]() mutable {
            if (auto id = m_manager.window_by_label(label)) m_backend->evaluate_script(*id, std::move(script));
        };
        if (on_main_thread()) run();
        else m_backend->post_to_main(std::move(run));
    };
}

void App::request_close(platform::WindowId id) {
    on_window_event(id, platform::window_event::CloseRequested{});
}

void App::deliver_run_event(const platform::RunEvent& event) {
    if (const auto* w = std::get_if<platform::run_event::Window>(&event))
        if (std::holds_alternative<platform::window_event::Destroyed>(w->event)) m_manager.remove_window(w->label);
    m_bridge.on_run_event(event);
    if (m_callback) m_callback(event);
}

void App::start_up_actions() {
    m_setup_run = true;
    std::optional<Error> failure;
    for (const manifest::WindowDefinition& d : m_manager.manifest().app.windows) {
        if (!d.create) continue;
        if (auto created = create_window(d); !created) {
            failure = created.error();
            break;  // later definitions are not built
        }
    }
    m_manager.assets().setup();
    // The set-up hook runs once and is then discarded.
    if (auto hook = m_manager.take_setup_hook()) {
        if (auto result = hook(*this); !result && !failure) failure = result.error();
    }
    if (failure) fatal_stop("Failed to setup app: " + failure->display());
    deliver_run_event(platform::run_event::Ready{});
}

void App::handle_window_event(platform::WindowId id, const platform::WindowEvent& event) {
    auto it = m_windows.find(id);
    if (it == m_windows.end()) return;  // still being built, or already gone
    const std::string label = it->second.label;

    if (std::holds_alternative<platform::window_event::CloseRequested>(event)) {
        const bool prevented = m_bridge.on_window_event(label, event);
        deliver_run_event(platform::run_event::Window{label, event});
        if (!prevented) m_backend->destroy_window(id);
        return;
    }
    if (std::holds_alternative<platform::window_event::Destroyed>(event)) {
        deliver_run_event(platform::run_event::Window{label, event});
        m_bridge.on_window_event(label, event);
        m_bridge.detach(label);  // the page is gone with its window
        m_windows.erase(id);
        if (m_windows.empty()) request_exit();
        return;
    }
    m_bridge.on_window_event(label, event);
    deliver_run_event(platform::run_event::Window{label, event});
}

void App::request_exit() {
    platform::ExitRequestApi api;
    deliver_run_event(platform::run_event::ExitRequested{std::nullopt, &api});
    if (!api.prevented()) m_loop.set_control(ControlFlow::exit_with(0));
}

void App::on_window_event(platform::WindowId id, const platform::WindowEvent& event) {
    m_loop.handle([&] { handle_window_event(id, event); });
}

void App::on_posted_task(const std::function<void()>& task) { m_loop.handle(task); }

void App::on_quit() { m_loop.set_control(ControlFlow::exit_with(0)); }

int App::run(platform::RunCallback callback) {
    m_callback = std::move(callback);
    m_loop.handle([&] { start_up_actions(); });
    const int status = m_loop.pump([&] { m_backend->wait_and_dispatch(); });
    deliver_run_event(platform::run_event::Exit{});
    return status;
}

}  // namespace velorin::shell
