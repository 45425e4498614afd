/*
 * Answers a page's questions about windows, monitors and the pointer from what the host reports at
 * that moment, and passes on a request to toggle maximizing. Handlers about one window's
 * properties go through state(), which resolves the window with target() first, so an unknown
 * label gives them all the same window-not-found error. Nothing is kept between calls: each answer
 * is a snapshot turned into JSON, and it may be out of date by the time the page reads it.
 */
#include "bridge/modules/window_module.h"

#include <array>

#include "bridge/bridge.h"
#include "bridge/modules/module_args.h"

namespace velorin::bridge {

using nlohmann::json;

nlohmann::json monitor_json(const platform::MonitorDetails& monitor) {
    const platform::PixelRect& b = monitor.bounds;
    const platform::PixelRect& w = monitor.work_area;
    return {{"name", monitor.name},
            {"size", size_json(b.width, b.height)},
            {"position", position_json(b.x, b.y)},
            {"workArea",
             {{"position", position_json(w.x, w.y)}, {"size", size_json(w.width, w.height)}}},
            {"scaleFactor", monitor.scale_factor}};
}

// The result points into `monitors`, so it is valid only while the caller keeps that vector alive
// and unchanged.
const platform::MonitorDetails* monitor_at(const std::vector<platform::MonitorDetails>& monitors,
                                           double x, double y) {
    // With two monitors 1920 wide at x 0 and 1920, the point x = 1920 fails the first one's test
    // (1920 < 1920) and falls to the second. Origins may be negative: a monitor at -1920 with that
    // width takes -1920 up to, but not including, 0.
    for (const platform::MonitorDetails& m : monitors) {
        const platform::PixelRect& b = m.bounds;
        // Right and bottom edges belong to the neighbour.
        if (x >= b.x && y >= b.y && x < static_cast<double>(b.x) + b.width &&
            y < static_cast<double>(b.y) + b.height)
            return &m;
    }
    // The point lies in a gap between monitors or outside them all; monitor_from_point answers
    // this with null, not with an error.
    return nullptr;
}

namespace {

using Call = WindowModule::Call;
using Command = WindowModule::Row;

// The window named by `label`, or the caller's own.
Result<platform::WindowId> target(const Call& c) {
    // The default is the window label here, not the web view label that the web view module uses
    // for its own target().
    const std::string label = VELORIN_TRY(c.args.string_or("label", c.window_label()));
    const std::optional<platform::WindowId> id = c.host->window_by_label(label);
    if (!id)
        return platform::window_not_found();
    return *id;
}

// A copy of the target window's present state. The lookup and the read are two separate calls to
// the host, so a window that goes away between them is reported just like a label that was never
// known.
Result<platform::WindowState> state(const Call& c) {
    const platform::WindowId id = VELORIN_TRY(target(c));
    std::optional<platform::WindowState> live = c.host->window_state(id);
    if (!live)
        return platform::window_not_found();
    // `*live` is an lvalue, so without the move the whole state would be copied into the result.
    return std::move(*live);
}

// The member pointer is a template argument, so each flag gets a plain function of its own, which
// is what a table row can hold. For example, flag<&S::focused> answers with the `focused` member
// of the state.
template <bool platform::WindowState::*Flag>
Result<json> flag(Call& c) {
    return json(VELORIN_TRY(state(c)).*Flag);
}

json monitor_or_null(const platform::MonitorDetails* monitor) {
    return monitor ? monitor_json(*monitor) : json(nullptr);
}

// Looks up no target, so unlike the other commands it cannot fail on an unknown label.
Result<json> get_all_windows(Call& c) {
    json labels = json::array();
    for (const std::string& label : c.host->window_labels())
        labels.push_back(label);
    return labels;
}

Result<json> scale_factor(Call& c) {
    return json(VELORIN_TRY(state(c)).scale_factor);
}

Result<json> inner_position(Call& c) {
    const platform::PixelRect r = VELORIN_TRY(state(c)).inner;
    return position_json(r.x, r.y);
}

Result<json> outer_position(Call& c) {
    const platform::PixelRect r = VELORIN_TRY(state(c)).outer;
    return position_json(r.x, r.y);
}

Result<json> inner_size(Call& c) {
    const platform::PixelRect r = VELORIN_TRY(state(c)).inner;
    return size_json(r.width, r.height);
}

Result<json> outer_size(Call& c) {
    const platform::PixelRect r = VELORIN_TRY(state(c)).outer;
    return size_json(r.width, r.height);
}

Result<json> title(Call& c) {
    return json(VELORIN_TRY(state(c)).title);
}

Result<json> theme(Call& c) {
    return json(std::string(manifest::theme_name(VELORIN_TRY(state(c)).theme)));
}

Result<json> current_monitor(Call& c) {
    const platform::WindowState live = VELORIN_TRY(state(c));
    // A window state without a monitor is a valid answer, given as null.
    return live.monitor ? monitor_json(*live.monitor) : json(nullptr);
}

Result<json> primary_monitor(Call& c) {
    // The answer does not depend on the window, but an unknown label still has to fail, as it does
    // for the commands that read the window.
    VELORIN_TRY(target(c));
    const std::vector<platform::MonitorDetails> monitors = c.host->monitors();
    for (const platform::MonitorDetails& m : monitors)
        if (m.primary)
            return monitor_json(m);
    // When no monitor is marked primary, the first one listed stands in for it; null is left for
    // an empty list.
    return monitor_or_null(monitors.empty() ? nullptr : &monitors.front());
}

Result<json> available_monitors(Call& c) {
    VELORIN_TRY(target(c));
    json out = json::array();
    for (const platform::MonitorDetails& m : c.host->monitors())
        out.push_back(monitor_json(m));
    return out;
}

Result<json> monitor_from_point(Call& c) {
    // The coordinates are read before the target is checked, so a call with both a bad coordinate
    // and an unknown label reports the coordinate.
    const double x = VELORIN_TRY(c.args.number("x"));
    const double y = VELORIN_TRY(c.args.number("y"));
    VELORIN_TRY(target(c));
    // Held in a local because monitor_at returns a pointer into it, which must stay valid until
    // the JSON is built.
    const std::vector<platform::MonitorDetails> monitors = c.host->monitors();
    return monitor_or_null(monitor_at(monitors, x, y));
}

Result<json> cursor_position(Call& c) {
    VELORIN_TRY(target(c));
    const std::optional<platform::PhysicalPosition> at = c.host->cursor_position();
    // A missing position is an error here, not null, so a page that gets an answer can rely on
    // having coordinates.
    if (!at)
        return fail(ErrorKind::Os, "the pointer's position is not available");
    return position_json(at->x, at->y);
}

// Activities and scenes belong to mobile systems; a desktop window has neither.
Result<json> no_activity(Call& c) {
    VELORIN_TRY(target(c));
    return json(nullptr);
}

// What a page's own title bar does on a double click.
Result<json> internal_toggle_maximize(Call& c) {
    const platform::WindowId id = VELORIN_TRY(target(c));
    VELORIN_TRY(c.host->toggle_maximize(id));
    return json(nullptr);
}

using S = platform::WindowState;
// The base keeps only a span over these rows, so the table must stay in static storage. Lookup
// takes the first row whose name matches, so a second row with the same name would never be
// reached.
constexpr std::array kCommands{
    Command{"activity_name", no_activity},
    Command{"available_monitors", available_monitors},
    Command{"current_monitor", current_monitor},
    Command{"cursor_position", cursor_position},
    Command{"get_all_windows", get_all_windows},
    Command{"inner_position", inner_position},
    Command{"inner_size", inner_size},
    Command{"internal_toggle_maximize", internal_toggle_maximize},
    Command{"is_always_on_top", flag<&S::always_on_top>},
    Command{"is_closable", flag<&S::closable>},
    Command{"is_decorated", flag<&S::decorated>},
    Command{"is_enabled", flag<&S::enabled>},
    Command{"is_focused", flag<&S::focused>},
    Command{"is_fullscreen", flag<&S::fullscreen>},
    Command{"is_maximizable", flag<&S::maximizable>},
    Command{"is_maximized", flag<&S::maximized>},
    Command{"is_minimizable", flag<&S::minimizable>},
    Command{"is_minimized", flag<&S::minimized>},
    Command{"is_resizable", flag<&S::resizable>},
    Command{"is_visible", flag<&S::visible>},
    Command{"monitor_from_point", monitor_from_point},
    Command{"outer_position", outer_position},
    Command{"outer_size", outer_size},
    Command{"primary_monitor", primary_monitor},
    Command{"scale_factor", scale_factor},
    Command{"scene_identifier", no_activity},
    Command{"theme", theme},
    Command{"title", title},
};

}  // namespace

// NeedsHost::Yes makes the base refuse calls while there is no host, which is why the handlers use
// c.host without checking it.
WindowModule::WindowModule() : TableModule("window", kCommands, NeedsHost::Yes) {}

}  // namespace velorin::bridge
