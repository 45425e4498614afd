#include "bridge/modules/webview_module.h"

#include <array>

#include <nlohmann/json.hpp>

#include "bridge/bridge.h"
#include "bridge/modules/module_args.h"

namespace velorin::bridge {

using nlohmann::json;

namespace {

using Call = WebviewModule::Call;
using Command = WebviewModule::Row;

// The bounds of the web view named by `label`, or of the caller's own.
Result<platform::WebviewBounds> target(const Call& c) {
    const std::string label = VELORIN_TRY(c.args.string_or("label", c.webview_label()));
    const std::optional<platform::WindowId> id = c.host->window_by_label(label);
    std::optional<platform::WebviewBounds> bounds;
    if (id)
        bounds = c.host->webview_bounds(*id);
    if (!bounds)
        return webview_not_found();
    return *bounds;
}

Result<json> get_all_webviews(Call& c) {
    json out = json::array();
    for (const std::string& label : c.host->window_labels()) {
        const std::optional<platform::WindowId> id = c.host->window_by_label(label);
        if (id && c.host->webview_bounds(*id))
            out.push_back({{"label", label}, {"windowLabel", label}});
    }
    return out;
}

Result<json> webview_position(Call& c) {
    const platform::PixelRect r = VELORIN_TRY(target(c)).rect;
    return position_json(r.x, r.y);
}

Result<json> webview_size(Call& c) {
    const platform::PixelRect r = VELORIN_TRY(target(c)).rect;
    return size_json(r.width, r.height);
}

// Developer tools are never enabled in this program, so there is nothing to open or close. The
// command still answers, after checking its target, so that a page's shortcut handler does not
// see a failure.
Result<json> internal_toggle_devtools(Call& c) {
    VELORIN_TRY(target(c));
    return json(nullptr);
}

constexpr std::array kCommands{
    Command{"get_all_webviews", get_all_webviews},
    Command{"internal_toggle_devtools", internal_toggle_devtools},
    Command{"webview_position", webview_position},
    Command{"webview_size", webview_size},
};

}  // namespace

WebviewModule::WebviewModule() : TableModule("webview", kCommands, NeedsHost::Yes) {}

}  // namespace velorin::bridge
