// The web view module: the list of web views, where one sits, and the developer-tools toggle.
#include "bridge/modules/webview_module.h"

#include <gtest/gtest.h>

#include "tests/unit/bridge/module_test_harness.h"

namespace velorin::bridge {
namespace {

using nlohmann::json;

using WebviewModuleTest = test::ModuleTest<WebviewModule>;

// The second list names commands that would print, zoom, close or clear data. The module must not
// know them, so they cannot run even if a call gets this far.
TEST_F(WebviewModuleTest, KnowsTheGrantedCommandsOnly) {
    for (const char* command :
         {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"})
        EXPECT_TRUE(module->knows_command(command)) << command;
    for (const char* command :
         {"print", "set_webview_zoom", "webview_close", "clear_all_browsing_data"})
        EXPECT_FALSE(module->knows_command(command)) << command;
}

TEST_F(WebviewModuleTest, ListsEveryWindowsWebView) {
    // A second window makes the order visible too: "main" comes first, then the window opened
    // later.
    h.open_window("settings");
    EXPECT_EQ(value("get_all_webviews"),
              json::array({{{"label", "main"}, {"windowLabel", "main"}},
                           {{"label", "settings"}, {"windowLabel", "settings"}}}));
    // A window whose web view is gone is not listed.
    h.host.webviews.erase(2);
    EXPECT_EQ(value("get_all_webviews"),
              json::array({{{"label", "main"}, {"windowLabel", "main"}}}));
}

TEST_F(WebviewModuleTest, PositionAndSizeInTheWindow) {
    EXPECT_EQ(value("webview_position"), json({{"x", 0}, {"y", 0}}));
    // The size is that of the window's inner rectangle, and the position is relative to the
    // window, hence 0, 0 rather than a place on the screen.
    EXPECT_EQ(value("webview_size"), json({{"width", 1200}, {"height", 820}}));
    h.open_window("settings");
    // The rectangle reads x, y, width, height. The same 640 by 480 must come back whether
    // "settings" is named by the label or is itself the caller.
    h.state("settings").inner = {0, 0, 640, 480};
    EXPECT_EQ(value("webview_size", json{{"label", "settings"}}),
              json({{"width", 640}, {"height", 480}}));
    EXPECT_EQ(value("webview_size", json::object(), "settings"),
              json({{"width", 640}, {"height", 480}}));
}

TEST_F(WebviewModuleTest, DevtoolsToggleIsANoOpThatAnswersNull) {
    EXPECT_EQ(value("internal_toggle_devtools"), json(nullptr));
    // An empty log shows that nothing was asked of the host, which the null answer alone would not
    // prove.
    EXPECT_TRUE(h.host.log.empty());
}

TEST_F(WebviewModuleTest, MissingWebViewsAndArgumentsThatDoNotFit) {
    for (const char* command : {"webview_position", "webview_size", "internal_toggle_devtools"}) {
        // Three ways to miss: a label without a web view, a caller that no longer exists and so
        // gives no default, and a label of the wrong type. The last is an argument error, not a
        // failed lookup.
        EXPECT_EQ(call(command, json{{"label", "nope"}}).error, "webview not found") << command;
        EXPECT_EQ(call(command, json::object(), "gone").error, "webview not found") << command;
        EXPECT_EQ(
            call(command, json{{"label", true}}).error,
            "invalid args `label` for command `" + std::string(command) + "`: expected a string");
    }
    // The window "main" is still open here; losing its web view alone is enough for the query to
    // fail.
    h.host.webviews.erase(1);
    EXPECT_EQ(call("webview_size").error, "webview not found");
}

}  // namespace
}  // namespace velorin::bridge
