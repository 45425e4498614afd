// The window module answers from the live window the backend reports.
#include "bridge/modules/window_module.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/unit/bridge/module_test_harness.h"

namespace velorin::bridge {
namespace {

using nlohmann::json;
using test::ModuleHarness;

using WindowModuleTest = test::ModuleTest<WindowModule>;

// Names must match exactly: "Title" with a capital, "title " with a trailing space and the empty
// string are unknown, just like the commands that would change a window.
TEST_F(WindowModuleTest, KnowsTheGrantedQueriesAndNothingElse) {
    const std::vector<std::string> granted{
        "activity_name",      "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
        "scale_factor",       "scene_identifier",   "theme",           "title"};
    for (const std::string& command : granted)
        EXPECT_TRUE(module->knows_command(command)) << command;
    for (const char* command : {"set_title", "close", "destroy", "maximize", "Title", "title ", ""})
        EXPECT_FALSE(module->knows_command(command)) << command;
}

TEST_F(WindowModuleTest, EachFlagQueryReadsItsOwnFlag) {
    using S = platform::WindowState;
    // Pairs each command with a pointer to the state field it must report, so one loop can set and
    // check the fields without naming them.
    const std::vector<std::pair<std::string, bool S::*>> flags{
        {"is_fullscreen", &S::fullscreen},   {"is_minimized", &S::minimized},
        {"is_maximized", &S::maximized},     {"is_focused", &S::focused},
        {"is_decorated", &S::decorated},     {"is_resizable", &S::resizable},
        {"is_maximizable", &S::maximizable}, {"is_minimizable", &S::minimizable},
        {"is_closable", &S::closable},       {"is_visible", &S::visible},
        {"is_enabled", &S::enabled},         {"is_always_on_top", &S::always_on_top},
    };
    // One flag set at a time: only its own query may say true.
    for (const auto& [set_command, set_member] : flags) {
        // Clears the flags left from the previous round and from the window's defaults; otherwise
        // a second query could say true.
        for (const auto& [command, member] : flags)
            h.state().*member = false;
        // With twelve flags this makes 144 checks. Two queries with their fields swapped would
        // pass if the flags were set together, but fail here.
        h.state().*set_member = true;
        for (const auto& [command, member] : flags)
            EXPECT_EQ(value(command), json(command == set_command))
                << command << " with " << set_command;
    }
}

TEST_F(WindowModuleTest, GeometryTitleScaleAndThemeOfTheMainWindow) {
    // A window in an 8/31/8/8 frame: the outer and inner rectangles differ in every figure.
    h.state().outer = {352, 94, 1216, 859};
    // The figures follow from the frame: 352 + 8 = 360 and 94 + 31 = 125 for the position, 1200 +
    // 8 + 8 = 1216 and 820 + 31 + 8 = 859 for the size. A query that reads the wrong rectangle
    // cannot pass by chance.
    h.state().inner = {360, 125, 1200, 820};
    EXPECT_EQ(value("outer_position"), json({{"x", 352}, {"y", 94}}));
    EXPECT_EQ(value("inner_position"), json({{"x", 360}, {"y", 125}}));
    EXPECT_EQ(value("inner_size"), json({{"width", 1200}, {"height", 820}}));
    EXPECT_EQ(value("outer_size"), json({{"width", 1216}, {"height", 859}}));
    EXPECT_EQ(value("title"), json("Velorin"));
    EXPECT_EQ(value("scale_factor"), json(1.0));
    EXPECT_EQ(value("theme"), json("light"));

    // Changing the state between calls shows that the module reads the window afresh and keeps no
    // copy of earlier answers.
    h.state().scale_factor = 1.5;
    h.state().theme = manifest::Theme::Dark;
    // Sizes and positions are passed on unscaled: at a factor of 1.5 the width stays 1800 and is
    // not divided down to 1200. The negative x is a valid place, left of the origin, and must keep
    // its sign.
    h.state().inner = {-1800, 40, 1800, 1230};
    EXPECT_EQ(value("scale_factor"), json(1.5));
    EXPECT_EQ(value("theme"), json("dark"));
    EXPECT_EQ(value("inner_position"), json({{"x", -1800}, {"y", 40}}));
    EXPECT_EQ(value("inner_size"), json({{"width", 1800}, {"height", 1230}}));
}

TEST_F(WindowModuleTest, TheLabelArgumentChoosesTheWindowAndTheCallerIsTheDefault) {
    h.open_window("settings");
    h.state("settings").title = "Settings";
    // The caller is "main" here, and opening a second window does not change its default target.
    EXPECT_EQ(value("title"), json("Velorin"));
    EXPECT_EQ(value("title", json{{"label", "settings"}}), json("Settings"));
    EXPECT_EQ(value("title", json::object(), "settings"), json("Settings"));
    // A label that is given wins over the caller: "settings" asks about "main" and gets that
    // title.
    EXPECT_EQ(value("title", json{{"label", "main"}}, "settings"), json("Velorin"));
    // A null label is an absent one.
    EXPECT_EQ(value("title", json{{"label", nullptr}}, "settings"), json("Settings"));
    EXPECT_EQ(value("get_all_windows"), json({"main", "settings"}));
}

// Covers the queries that have a target window, even those whose answer does not depend on it,
// such as the monitor list, the pointer or the activity name. The window is looked up for them all
// the same.
TEST_F(WindowModuleTest, EveryQueryAboutAMissingWindowFailsWithWindowNotFound) {
    for (const char* command : {"activity_name",
                                "available_monitors",
                                "current_monitor",
                                "cursor_position",
                                "inner_position",
                                "inner_size",
                                "internal_toggle_maximize",
                                "is_always_on_top",
                                "is_closable",
                                "is_decorated",
                                "is_enabled",
                                "is_focused",
                                "is_fullscreen",
                                "is_maximizable",
                                "is_maximized",
                                "is_minimizable",
                                "is_minimized",
                                "is_resizable",
                                "is_visible",
                                "monitor_from_point",
                                "outer_position",
                                "outer_size",
                                "primary_monitor",
                                "scale_factor",
                                "scene_identifier",
                                "theme",
                                "title"}) {
        // x and y are sent along so that monitor_from_point has what it needs and can fail for the
        // window alone.
        EXPECT_EQ(call(command, json{{"label", "nope"}, {"x", 0}, {"y", 0}}).error,
                  "window not found")
            << command;
    }
    // A caller whose own window is gone has no default target either.
    EXPECT_EQ(call("title", json::object(), "gone").error, "window not found");
    // The list of windows is about no window in particular.
    EXPECT_EQ(value("get_all_windows", json{{"label", "nope"}}), json({"main"}));
}

// The body is either JSON or raw bytes, and both can be unfit. The error names the argument being
// read at that moment, which is why a body that is no object is reported against `label`, the
// first one read.
TEST_F(WindowModuleTest, ArgumentsThatDoNotFitNameTheArgumentAndTheCommand) {
    struct Case {
        std::string command;
        InvokeBody body;
        std::string error;
    };
    // The two bytes spell "{}", but raw bytes are not parsed as JSON, so they are refused. The
    // string "2" is not converted to a number either.
    const std::vector<Case> cases{
        {"title", json{{"label", 5}},
         "invalid args `label` for command `title`: expected a string"},
        {"is_visible", json::array({"main"}),
         "invalid args `label` for command `is_visible`: the arguments must be a JSON object"},
        {"inner_size", std::vector<std::uint8_t>{'{', '}'},
         "invalid args `label` for command `inner_size`: the arguments must be a JSON object"},
        {"monitor_from_point", json{{"y", 1}},
         "invalid args `x` for command `monitor_from_point`: missing required key x"},
        {"monitor_from_point", json{{"x", 1}, {"y", "2"}},
         "invalid args `y` for command `monitor_from_point`: expected a number"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call(c.command, c.body).error, c.error) << c.command;
    // No body at all is the same as no arguments.
    EXPECT_EQ(value("title", json(nullptr)), json("Velorin"));
    // An empty byte body counts as no arguments, unlike the two-byte body above, so the caller's
    // own window is used.
    EXPECT_EQ(value("title", std::vector<std::uint8_t>{}), json("Velorin"));
}

TEST_F(WindowModuleTest, MonitorsHaveOneShapeAndThePointFindsItsMonitor) {
    // A monitor is given as name, full rectangle, work area, scale factor and primary mark. "Left"
    // ends at x = 0, where "Main" begins. Their work areas lose 40 at different edges: "Main"
    // starts at y = 40 and keeps 1760, "Left" starts at 0 and keeps 984.
    h.host.monitor_list = {
        {"Left", {-1280, 0, 1280, 1024}, {-1280, 0, 1280, 984}, 1.0, false},
        {"Main", {0, 0, 2880, 1800}, {0, 40, 2880, 1760}, 2.0, true},
    };
    // The expected JSON splits a rectangle into position and size, and does the same inside
    // workArea. The primary mark is not part of the shape a page receives.
    const json left = {
        {"name", "Left"},
        {"size", {{"width", 1280}, {"height", 1024}}},
        {"position", {{"x", -1280}, {"y", 0}}},
        {"workArea",
         {{"position", {{"x", -1280}, {"y", 0}}}, {"size", {{"width", 1280}, {"height", 984}}}}},
        {"scaleFactor", 1.0}};
    const json main = {
        {"name", "Main"},
        {"size", {{"width", 2880}, {"height", 1800}}},
        {"position", {{"x", 0}, {"y", 0}}},
        {"workArea",
         {{"position", {{"x", 0}, {"y", 40}}}, {"size", {{"width", 2880}, {"height", 1760}}}}},
        {"scaleFactor", 2.0}};
    EXPECT_EQ(value("available_monitors"), json::array({left, main}));
    // The primary monitor is second in the list, so taking the first entry would fail here.
    EXPECT_EQ(value("primary_monitor"), main);

    struct Point {
        double x, y;
        json expected;
    };
    // A monitor covers its left and top edge but not its right and bottom one. For "Left" that
    // means y from 0 up to but not including 1024: 1023.5 is inside, 1024 is outside. At x = 0
    // exactly one monitor matches, never both. A point on no monitor answers null, not an error.
    for (const Point& p : std::vector<Point>{{-1, 0, left},
                                             {0, 0, main},  // the left edge belongs to its monitor
                                             {-1280, 1023.5, left},
                                             {2879, 1799, main},
                                             {2880, 10, nullptr},  // the right edge does not
                                             {-5, 1024, nullptr}})
        EXPECT_EQ(value("monitor_from_point", json{{"x", p.x}, {"y", p.y}}), p.expected)
            << p.x << "," << p.y;

    // The current monitor comes from the window's own state, not from a search of the list: after
    // the reset the answer is null although the list still holds both monitors.
    h.state().monitor = h.host.monitor_list[0];
    EXPECT_EQ(value("current_monitor"), left);
    h.state().monitor.reset();
    EXPECT_EQ(value("current_monitor"), json(nullptr));

    // Without monitors the primary one is null, while the list is an empty array and not null, so
    // a page can loop over it without a check.
    h.host.monitor_list.clear();
    EXPECT_EQ(value("primary_monitor"), json(nullptr));
    EXPECT_EQ(value("available_monitors"), json::array());
}

// Both entries carry a false mark. The fallback picks "A" by its place in the list; null is left
// for the case of no monitors.
TEST_F(WindowModuleTest, PrimaryMonitorFallsBackToTheFirstWhenNoneIsMarked) {
    h.host.monitor_list = {{"A", {0, 0, 800, 600}, {0, 0, 800, 600}, 1.0, false},
                               {"B", {800, 0, 800, 600}, {800, 0, 800, 600}, 1.0, false}};
    EXPECT_EQ(value("primary_monitor")["name"], json("A"));
}

TEST_F(WindowModuleTest, CursorPosition) {
    EXPECT_EQ(value("cursor_position"), json({{"x", 100}, {"y", 200}}));
    // An unknown pointer position is a failure, not a null answer, unlike a missing monitor.
    h.host.cursor.reset();
    EXPECT_EQ(call("cursor_position").error, "the pointer's position is not available");
}

TEST_F(WindowModuleTest, ToggleMaximizeActsOnTheNamedWindowAndAnswersNull) {
    h.open_window("settings");
    // Toggling answers null and not the new state, so the test has to ask is_maximized to see the
    // effect.
    EXPECT_EQ(value("internal_toggle_maximize", json{{"label", "settings"}}), json(nullptr));
    EXPECT_EQ(value("is_maximized", json{{"label", "settings"}}), json(true));
    // The caller's window must stay as it was; a toggle that ignored the label would change "main"
    // instead.
    EXPECT_EQ(value("is_maximized"), json(false));
    // A second toggle takes the window back, so the command depends on the current state and does
    // not simply maximize.
    EXPECT_EQ(value("internal_toggle_maximize", json{{"label", "settings"}}), json(nullptr));
    EXPECT_EQ(value("is_maximized", json{{"label", "settings"}}), json(false));
    // The log names windows by number, and 2 is the settings window, the second one opened. This
    // shows that the request reached the host.
    EXPECT_THAT(h.host.log, ::testing::Contains("toggle_maximize 2"));
}

// Both commands are known and succeed with null, so a page can tell "there is none here" from an
// unknown command or a missing window.
TEST_F(WindowModuleTest, DesktopWindowsHaveNoActivityOrScene) {
    EXPECT_EQ(value("activity_name"), json(nullptr));
    EXPECT_EQ(value("scene_identifier"), json(nullptr));
}

// After destruction the label behaves as if it had never been opened: lookups fail with the usual
// text and the list no longer contains it.
TEST_F(WindowModuleTest, ADestroyedWindowIsNotFound) {
    h.open_window("settings");
    h.destroy_window("settings");
    EXPECT_EQ(call("title", json{{"label", "settings"}}).error, "window not found");
    EXPECT_EQ(value("get_all_windows"), json({"main"}));
}

}  // namespace
}  // namespace velorin::bridge
