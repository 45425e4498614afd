/*
 * Connects web views to the host in both directions. For calls from a page, attach installs page
 * scripts and two handlers, one on a custom scheme and one on the message channel; window events
 * go back to pages as JSON payloads through emit_page_event. The listener and evaluator
 * registries, addressed by label, are the state these paths share: attach sets the evaluator,
 * sending an event uses both, and detach clears both. Run events are passed on to the command
 * modules.
 */
#include "bridge/bridge.h"

#include <nlohmann/json.hpp>

#include "base/main_thread.h"
#include "bridge/event_scripts.h"
#include "bridge/ipc_scheme.h"
#include "bridge/message_channel.h"
#include "bridge/page_events.h"

namespace velorin::bridge {

namespace page_payload {

std::string size(std::uint32_t width, std::uint32_t height) {
    return "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) + "}";
}

std::string position(std::int32_t x, std::int32_t y) {
    return "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + "}";
}

std::string text(std::string_view text) {
    std::string out = "\"";
    // The unsigned type matters: where char is signed, UTF-8 bytes from 0x80 up would be negative
    // and be taken for control characters.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            static const char* hex = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string label(std::string_view label) {
    return "{\"label\":" + text(label) + "}";
}

}  // namespace page_payload

Bridge::Bridge(Host& host, std::string invoke_key, access::PermissionAuthority authority)
    : m_host(host), m_invoke_key(std::move(invoke_key)), m_authority(std::move(authority)) {}

Result<void> Bridge::add_module(std::unique_ptr<CommandModule> module, std::string_view settings_json) {
    // Runs before the module joins the list, so while it initialises the module gets no run events
    // and is not yet found through m_modules.
    VELORIN_TRY(module->initialise(*this, settings_json));
    m_modules.add(std::move(module));
    return {};
}

CallEnvironment Bridge::call_environment(webhost::SchemeForm form) {
    CallEnvironment env;
    env.invoke_key = m_invoke_key;
    env.local_origin.form = form;
    const manifest::AppManifest& manifest = m_host.manifest();
    // Only a frontend_dist that holds a URL sets frontend_url; in the other cases the field keeps
    // its default.
    if (manifest.build.frontend_dist)
        if (const auto* url = std::get_if<base::Url>(&*manifest.build.frontend_dist))
            env.local_origin.frontend_url = *url;
    // These are addresses of the bridge's own members, so an environment must not outlive the
    // bridge.
    env.schemes = &m_schemes;
    env.access = &m_authority;
    env.modules = &m_modules;
    return env;
}

void Bridge::attach(webhost::WebViewRecord& record, const std::string& label, webhost::SchemeForm form,
                    std::string_view os_name, EvaluateScript evaluate, std::function<bool()> exists) {
    // The scripts are set up on the first attach and reused for later web views, so the os_name
    // and use_https_scheme of later calls are not read.
    if (!m_page_scripts) {
        PageScriptSettings settings;
        settings.invoke_key = m_invoke_key;
        settings.os_name = std::string(os_name);
        settings.freeze_prototype = m_host.manifest().app.security.freeze_prototype;
        settings.use_https_scheme = record.use_https_scheme;
        m_page_scripts.emplace(settings);
    }
    // A window's one web view carries the window's label.
    record.init_scripts = m_page_scripts->for_webview(label, label);
    m_evaluators.set(label, evaluate);
    record.custom_schemes.insert_or_assign(std::string(kIpcScheme),
                                           make_ipc_scheme_handler(*this, label, label, form, exists));
    record.main_thread_schemes.insert(std::string(kIpcScheme));
    // exists and evaluate are moved here because this is their last use; the steps above pass them
    // on by name, so this one has to stay last.
    record.handlers.web_message =
        make_message_channel_handler(*this, label, label, form, std::move(exists), std::move(evaluate));
}

// Unlike forget_page_listeners, this also drops the evaluator, so events cannot reach the web view
// until attach sets a new one.
void Bridge::detach(std::string_view label) {
    m_listeners.remove_webview(label);
    m_evaluators.remove(label);
}

void Bridge::forget_page_listeners(std::string_view label) { m_listeners.remove_webview(label); }

void Bridge::emit_page_event(std::string_view event, std::string_view window_label,
                             std::string_view payload_json) {
    // When m_emit is set it takes the event in place of the registries, so just one of the two
    // paths runs.
    if (m_emit) return m_emit(event, window_label, payload_json);
    emit_to_pages(m_listeners, m_evaluators, event, EventTarget{EventTarget::Kind::Window, std::string(window_label)},
                  payload_json);
}

bool Bridge::on_window_event(std::string_view label, const platform::WindowEvent& event) {
    using namespace platform::window_event;
    bool take_over_close = false;
    // An event type without a branch below still compiles and sends nothing, so a new type has to
    // be added here by hand.
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, CloseRequested>) {
                // A page that listens for this window's close request takes the close over: the
                // button then only tells the page.
                take_over_close = m_listeners.listens_on_window(page_event::kCloseRequested, label);
                // Sent after the listener check, so the result reflects the listeners as they were
                // when the close was requested, even if handling the event changes them.
                emit_page_event(page_event::kCloseRequested, label, "null");
            } else if constexpr (std::is_same_v<E, Resized>) {
                emit_page_event(page_event::kResized, label, page_payload::size(e.width, e.height));
            } else if constexpr (std::is_same_v<E, Moved>) {
                emit_page_event(page_event::kMoved, label, page_payload::position(e.x, e.y));
            } else if constexpr (std::is_same_v<E, Destroyed>) {
                emit_page_event(page_event::kDestroyed, label, "null");
            } else if constexpr (std::is_same_v<E, Focused>) {
                emit_page_event(e.focused ? page_event::kFocus : page_event::kBlur, label, "null");
            } else if constexpr (std::is_same_v<E, ScaleFactorChanged>) {
                // Written by the JSON library: the C library's number formatting follows the
                // locale, which GTK sets from the environment (1,5 in a German one).
                emit_page_event(page_event::kScaleChanged, label,
                                "{\"scaleFactor\":" + nlohmann::json(e.scale_factor).dump() +
                                    ",\"size\":" + page_payload::size(e.width, e.height) + "}");
            } else if constexpr (std::is_same_v<E, ThemeChanged>) {
                emit_page_event(page_event::kThemeChanged, label,
                                page_payload::text(manifest::theme_name(e.theme)));
            } else if constexpr (std::is_same_v<E, DragDrop>) {
                const std::string position = page_payload::position(e.x, e.y);
                std::string paths = "[";
                // The comma goes before each entry but the first: two files give ["/a","/b"], and
                // no files give [].
                for (std::size_t i = 0; i < e.paths.size(); ++i)
                    paths += (i ? "," : "") + page_payload::text(e.paths[i]);
                paths += "]";
                // Paths go out with Enter and Drop only; Over sends just the position, and Leave
                // sends null.
                switch (e.kind) {
                    case DragKind::Enter:
                        emit_page_event(page_event::kDragEnter, label,
                                        "{\"paths\":" + paths + ",\"position\":" + position + "}");
                        break;
                    case DragKind::Over:
                        emit_page_event(page_event::kDragOver, label, "{\"position\":" + position + "}");
                        break;
                    case DragKind::Drop:
                        emit_page_event(page_event::kDragDrop, label,
                                        "{\"paths\":" + paths + ",\"position\":" + position + "}");
                        break;
                    case DragKind::Leave:
                        emit_page_event(page_event::kDragLeave, label, "null");
                        break;
                }
            }
        },
        event);
    return take_over_close;
}

void Bridge::on_run_event(const platform::RunEvent& event) {
    // The listeners of a destroyed window go before the modules hear of it, so a module that emits
    // an event in response no longer finds them. The evaluator is left for detach to remove.
    if (const auto* w = std::get_if<platform::run_event::Window>(&event))
        if (std::holds_alternative<platform::window_event::Destroyed>(w->event)) m_listeners.remove_webview(w->label);
    for (CommandModule* module : m_modules.modules()) module->on_run_event(event);
}

}  // namespace velorin::bridge
