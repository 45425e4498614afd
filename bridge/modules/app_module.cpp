#include "bridge/modules/app_module.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "bridge/event_scripts.h"
#include "bridge/modules/module_args.h"
#include "manifest/bundle_type.h"
#include "bridge/bridge.h"

#ifndef VELORIN_TOOLKIT_VERSION
#error "the build defines VELORIN_TOOLKIT_VERSION, the window shell's version"
#endif

namespace velorin::bridge {

using nlohmann::json;

namespace {

constexpr std::array<std::string_view, 8> kCommands{
    "bundle_type",       "identifier",      "name",
    "register_listener", "remove_listener", "supports_multiple_windows",
    "toolkit_version",   "version",
};

Result<std::string> event_argument(const CallArgs& args) {
    std::string event = VELORIN_TRY(args.string("event"));
    // The event module's rule and text; an app listener also needs a name at all.
    if (event.empty())
        return fail(ErrorKind::InvalidInput, "only alphanumeric, '-', '/', ':', '_' permitted for event names: ");
    VELORIN_TRY_VOID(validate_event_name(event));
    return event;
}

}  // namespace

AppModule::AppModule() : CommandModule("app") {}

bool AppModule::knows_command(std::string_view command) const {
    return std::ranges::find(kCommands, command) != kCommands.end();
}

void AppModule::invoke(std::string_view command, Invoke call) {
    if (!knows_command(command) || !host())
        return CommandModule::invoke(command, std::move(call));
    const Host& manager = *host();
    Result<json> result = json(nullptr);
    if (command == "name") {
        result =
            json(manager.manifest().identity.product_name.value_or(manager.package_info().name));
    } else if (command == "version") {
        result = json(manager.package_info().version.to_string());
    } else if (command == "identifier") {
        result = json(manager.manifest().identity.identifier);
    } else if (command == "bundle_type") {
        // The marker that the packaging step wrote; an unknown code answers null.
        const std::optional<std::string_view> type = manifest::package_type();
        result = type ? json(std::string(*type)) : json(nullptr);
    } else if (command == "toolkit_version") {
        result = json(VELORIN_TOOLKIT_VERSION);
    } else if (command == "supports_multiple_windows") {
        result = json(true);
    } else if (command == "register_listener") {
        result = register_listener(call, command);
    } else if (command == "remove_listener") {
        result = remove_listener(call, command);
    }
    call.resolve(answer(result));
}

Result<json> AppModule::register_listener(const Invoke& call, std::string_view command) {
    const CallArgs args(call.request, command);
    std::string event = VELORIN_TRY(event_argument(args));
    const std::uint32_t handler = VELORIN_TRY(args.u32("handler"));
    std::lock_guard lock(m_mutex);
    const std::uint32_t id = m_next_id++;
    m_listeners.push_back(AppListener{id, std::move(event), handler, call.webview_label});
    return json(id);
}

Result<json> AppModule::remove_listener(const Invoke& call, std::string_view command) {
    const CallArgs args(call.request, command);
    const std::string event = VELORIN_TRY(event_argument(args));
    const std::uint32_t id = VELORIN_TRY(args.u32("id"));
    // A page removes only its own listeners; an id that is already gone is not an error.
    std::lock_guard lock(m_mutex);
    std::erase_if(m_listeners, [&](const AppListener& l) {
        return l.id == id && l.event == event && l.webview_label == call.webview_label;
    });
    return json(nullptr);
}

void AppModule::on_run_event(const platform::RunEvent& event) {
    const auto* window = std::get_if<platform::run_event::Window>(&event);
    if (!window || !std::holds_alternative<platform::window_event::Destroyed>(window->event))
        return;
    std::lock_guard lock(m_mutex);
    std::erase_if(m_listeners,
                  [&](const AppListener& l) { return l.webview_label == window->label; });
}

std::vector<AppListener> AppModule::listeners() const {
    std::lock_guard lock(m_mutex);
    return m_listeners;
}

}  // namespace velorin::bridge
