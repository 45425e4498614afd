// The page bridge of one application: its command modules, the page listeners of host events,
// the script evaluators of the live web views, the custom schemes it knows and the permission
// authority under its lock. The shell owns one, implements its Host, and attaches it to every web
// view it makes; from there a page's call is decoded (ipc_scheme, message_channel), decided
// (call_decision) and answered without leaving this folder.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "access/authority.h"
#include "access/origin.h"
#include "bridge/call_decision.h"
#include "bridge/channel_data.h"
#include "bridge/command_module.h"
#include "bridge/event_listeners.h"
#include "bridge/host.h"
#include "bridge/page_scripts.h"
#include "bridge/script_evaluation.h"
#include "platform/run_event.h"
#include "platform/window_event.h"
#include "webhost/webview_record.h"

namespace velorin::bridge {

class Bridge {
public:
    Bridge(Host& host, std::string invoke_key, access::PermissionAuthority authority);
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    Host& host() { return m_host; }
    const std::string& invoke_key() const { return m_invoke_key; }

    // ---- command modules --------------------------------------------------------------------------
    // Initialises the module with its settings (JSON text) and adds it after the others.
    Result<void> add_module(std::unique_ptr<CommandModule> module, std::string_view settings_json);
    ModuleStore& modules() { return m_modules; }

    ListenerRegistry& listeners() { return m_listeners; }
    ScriptEvaluators& evaluators() { return m_evaluators; }
    access::RegisteredSchemes& registered_schemes() { return m_schemes; }
    // Answers too large for a script, until their page fetches them.
    ChannelDataQueue& channel_queue() { return m_channel_queue; }

    // What the call decision reads for web views of this form.
    CallEnvironment call_environment(webhost::SchemeForm form);

    // ---- web views ----------------------------------------------------------------------------------
    // Gives a new web view the page scripts, the `ipc` scheme, the message channel and its
    // evaluator. `evaluate` runs a script in the web view's page, from any thread; `exists` says
    // whether the web view is still there.
    void attach(webhost::WebViewRecord& record, const std::string& label, webhost::SchemeForm form,
                std::string_view os_name, EvaluateScript evaluate, std::function<bool()> exists);
    // The page closed or its window went away: it no longer hears events, answers callbacks or
    // holds the close button.
    void detach(std::string_view label);
    // The page's content process went away: the listeners its page registered go with it, so that
    // a dead page neither hears events nor holds the close button. The web view stays attached;
    // the document loaded next registers its own.
    void forget_page_listeners(std::string_view label);

    // ---- host events --------------------------------------------------------------------------------
    // A window event becomes its page event. For a close request, returns whether a page listening
    // for this window's close request takes the close over (false for every other event).
    bool on_window_event(std::string_view window_label, const platform::WindowEvent& event);
    // Delivers a page event to the listeners whose target matches the window.
    void emit_page_event(std::string_view event, std::string_view window_label,
                         std::string_view payload_json);
    // Puts another delivery in place of the listening pages (tests watch page events this way).
    using PageEventEmitter = std::function<void(std::string_view event, std::string_view window_label,
                                                std::string_view payload_json)>;
    void set_page_event_emitter(PageEventEmitter emitter) { m_emit = std::move(emitter); }
    // The modules' event hooks.
    void on_run_event(const platform::RunEvent& event);

private:
    Host& m_host;
    std::string m_invoke_key;
    GuardedAuthority m_authority;
    ModuleStore m_modules;
    access::RegisteredSchemes m_schemes;
    ListenerRegistry m_listeners;
    ScriptEvaluators m_evaluators;
    ChannelDataQueue m_channel_queue;
    // Rendered once per run, when the first web view is attached.
    std::optional<PageScripts> m_page_scripts;
    PageEventEmitter m_emit;
};

// The page events of window events, as pages receive them.
namespace page_payload {
std::string size(std::uint32_t width, std::uint32_t height);
std::string position(std::int32_t x, std::int32_t y);
// A JSON string of the text, its bytes kept as they are.
std::string text(std::string_view text);
std::string label(std::string_view label);
}  // namespace page_payload

}  // namespace velorin::bridge
