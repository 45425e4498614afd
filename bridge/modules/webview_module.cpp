#include "bridge/modules/webview_module.h"

#include <array>

#include <nlohmann/json.hpp>

#include "bridge/modules/module_args.h"
#include "bridge/bridge.h"

namespace velorin::bridge {

using nlohmann::json;

namespace {

struct WebviewCall {
    Host& host;
    const Invoke& call;
    const CallArgs& args;

    // The bounds of the web view named by `label`, or of the caller's own.
    Result<platform::WebviewBounds> target() const {
        const std::optional<std::string> label = VELORIN_TRY(args.optional_string("label"));
        const std::optional<platform::WindowId> id =
            host.window_by_label(label ? *label : call.webview_label);
        std::optional<platform::WebviewBounds> bounds;
        if (id)
            bounds = host.webview_bounds(*id);
        if (!bounds)
            return fail(ErrorKind::NotFound, "webview not found");
        return *bounds;
    }
};

using Command = TableCommand<const WebviewCall>;

Result<json> get_all_webviews(const WebviewCall& c) {
    json out = json::array();
    for (const std::string& label : c.host.window_labels()) {
        const std::optional<platform::WindowId> id = c.host.window_by_label(label);
        if (id && c.host.webview_bounds(*id))
            out.push_back({{"label", label}, {"windowLabel", label}});
    }
    return out;
}

Result<json> webview_position(const WebviewCall& c) {
    const platform::PixelRect r = VELORIN_TRY(c.target()).rect;
    return position_json(r.x, r.y);
}

Result<json> webview_size(const WebviewCall& c) {
    const platform::PixelRect r = VELORIN_TRY(c.target()).rect;
    return size_json(r.width, r.height);
}

// Developer tools are never enabled in this program, so there is nothing to open or close. The
// command still answers, after checking its target, so that a page's shortcut handler does not
// see a failure.
Result<json> internal_toggle_devtools(const WebviewCall& c) {
    VELORIN_TRY_VOID(c.target());
    return json(nullptr);
}

constexpr std::array kCommands{
    Command{"get_all_webviews", get_all_webviews},
    Command{"internal_toggle_devtools", internal_toggle_devtools},
    Command{"webview_position", webview_position},
    Command{"webview_size", webview_size},
};

const Command* find_command(std::string_view name) {
    return find_command_in<const WebviewCall>(kCommands, name);
}

}  // namespace

WebviewModule::WebviewModule() : CommandModule("webview") {}

bool WebviewModule::knows_command(std::string_view command) const {
    return find_command(command) != nullptr;
}

void WebviewModule::invoke(std::string_view command, Invoke call) {
    const Command* entry = find_command(command);
    if (!entry || !host())
        return CommandModule::invoke(command, std::move(call));
    const CallArgs args(call.request, command);
    call.resolve(answer(entry->handler(WebviewCall{*host(), call, args})));
}

}  // namespace velorin::bridge
