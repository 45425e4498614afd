/*
 * Answers page calls about the program's identity and keeps the list of page listeners for
 * application events. The table kCommands maps command names to functions; the identity commands
 * read the host, the package marker or a constant, while register_listener and remove_listener
 * change m_listeners. Commands run with the module's lock already held, so they do not take it
 * themselves; on_run_event and listeners() are entered from elsewhere and do.
 */
#include "bridge/modules/app_module.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "bridge/bridge.h"
#include "bridge/event_scripts.h"
#include "bridge/modules/module_args.h"
#include "manifest/bundle_type.h"

#ifndef VELORIN_TOOLKIT_VERSION
#error "the build defines VELORIN_TOOLKIT_VERSION, the window shell's version"
#endif

namespace velorin::bridge {

using nlohmann::json;

namespace {

using Call = AppModule::Call;

Result<std::string> event_argument(const CallArgs& args) {
    std::string event = VELORIN_TRY(args.string("event"));
    // The event module's rule and text; an app listener also needs a name at all.
    if (event.empty())
        return fail(ErrorKind::InvalidInput,
                    "only alphanumeric, '-', '/', ':', '_' permitted for event names: ");
    VELORIN_TRY(validate_event_name(event));
    return event;
}

// The manifest's product name wins; the package name stands in when the manifest has none.
std::string product_name(const Host& host) {
    return host.manifest().identity.product_name.value_or(host.package_info().name);
}

Result<json> app_name(Call& c) {
    return json(product_name(*c.host));
}

Result<json> version(Call& c) {
    return json(c.host->package_info().version.to_string());
}

Result<json> identifier(Call& c) {
    return json(c.host->manifest().identity.identifier);
}

// The marker that the packaging step wrote; an unknown code answers null.
Result<json> bundle_type(Call&) {
    const std::optional<std::string_view> type = manifest::package_type();
    return type ? json(std::string(*type)) : json(nullptr);
}

Result<json> toolkit_version(Call&) {
    return json(VELORIN_TOOLKIT_VERSION);
}

Result<json> supports_multiple_windows(Call&) {
    return json(true);
}

}  // namespace

// The table is a class member so that it can name the private register_listener and
// remove_listener.
const AppModule::Row AppModule::kCommands[] = {
    {"bundle_type", bundle_type},
    {"identifier", identifier},
    {"name", app_name},
    {"register_listener", register_listener},
    {"remove_listener", remove_listener},
    {"supports_multiple_windows", supports_multiple_windows},
    {"toolkit_version", toolkit_version},
    {"version", version},
};

AppModule::AppModule() : TableModule("app", kCommands, NeedsHost::Yes, ModuleLock::PerCall) {}

Result<json> AppModule::register_listener(Call& c) {
    // Both arguments are read before any state changes, so a bad call uses up no id and leaves no
    // entry.
    std::string event = VELORIN_TRY(event_argument(c.args));
    const std::uint32_t handler = VELORIN_TRY(c.args.u32("handler"));
    AppModule& app = c.module;
    // Ids start at 1 and count up across all web views; removal does not give an id back.
    // Registering the same event and handler twice makes two entries with different ids.
    const std::uint32_t id = app.m_next_id++;
    app.m_listeners.push_back(AppListener{id, std::move(event), handler, c.webview_label()});
    return json(id);
}

Result<json> AppModule::remove_listener(Call& c) {
    const std::string event = VELORIN_TRY(event_argument(c.args));
    const std::uint32_t id = VELORIN_TRY(c.args.u32("id"));
    // A page removes only its own listeners; an id that is already gone is not an error.
    std::erase_if(c.module.m_listeners, [&](const AppListener& l) {
        // All three must match: id 3 registered for `a` stays if the page asks to remove id 3 of
        // `b`. The label comes from the call, not from the page's arguments.
        return l.id == id && l.event == event && l.webview_label == c.webview_label();
    });
    return json(nullptr);
}

void AppModule::on_run_event(const platform::RunEvent& event) {
    const auto* window = std::get_if<platform::run_event::Window>(&event);
    if (!window || !std::holds_alternative<platform::window_event::Destroyed>(window->event))
        return;
    // Taken only after the event proves to be a destroyed window, so other run events do not wait
    // for a running command.
    std::lock_guard lock(mutex());
    std::erase_if(m_listeners,
                  [&](const AppListener& l) { return l.webview_label == window->label; });
}

// Returns a copy made under the lock, so the caller can walk it while commands go on changing the
// list.
std::vector<AppListener> AppModule::listeners() const {
    std::lock_guard lock(mutex());
    return m_listeners;
}

}  // namespace velorin::bridge
