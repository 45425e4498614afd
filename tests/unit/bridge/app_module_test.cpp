// The app module: identity answers and the page listeners of application events.
#include "bridge/modules/app_module.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/unit/bridge/module_test_harness.h"

namespace velorin::bridge {
namespace {

using nlohmann::json;
using test::ModuleHarness;

using AppModuleTest = test::ModuleTest<AppModule>;

// Checks the command list from both sides, streaming the name into each assertion so that a
// failure inside the loop says which command broke.
TEST_F(AppModuleTest, KnowsTheGrantedCommandsOnly) {
    for (const char* command :
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
          "supports_multiple_windows", "toolkit_version", "version"})
        EXPECT_TRUE(module->knows_command(command)) << command;
    // "Name" differs from a known command only in its capital, so the lookup has to be
    // case-sensitive.
    for (const char* command :
         {"app_hide", "app_show", "default_window_icon", "set_app_theme", "Name"})
        EXPECT_FALSE(module->knows_command(command)) << command;
}

TEST_F(AppModuleTest, IdentityAnswers) {
    // The product name, not the package name "app"; the version exactly as released.
    EXPECT_EQ(value("name"), json("Velorin"));
    EXPECT_EQ(value("version"), json("1.0.0"));
    EXPECT_EQ(value("identifier"), json("com.marrowby.velorin"));
    EXPECT_EQ(value("bundle_type"), json("nsis"));
    // Compared with the build's macro rather than a literal, so this expectation follows a toolkit
    // change while the literals above must be edited by hand.
    EXPECT_EQ(value("toolkit_version"), json(VELORIN_TOOLKIT_VERSION));
    EXPECT_EQ(value("supports_multiple_windows"), json(true));
}

// Uses its own harness with values unlike those in IdentityAnswers, so answers fixed in the module
// would pass there but fail here.
TEST(AppModule, IdentityComesFromTheRunningConfiguration) {
    ModuleHarness h([](context::AppContext& c) {
        c.manifest.identity.product_name = "Other";
        c.manifest.identity.identifier = "org.example.other";
        // Carries a pre-release and a build part, because the version answer must keep both when
        // the parsed value is turned back into text.
        c.package_info.version = *base::parse_semver("2.3.4-rc.1+build.5");
    });
    auto module = h.module(std::make_unique<AppModule>());
    EXPECT_EQ(h.call(*module, "name").value, json("Other"));
    EXPECT_EQ(h.call(*module, "identifier").value, json("org.example.other"));
    EXPECT_EQ(h.call(*module, "version").value, json("2.3.4-rc.1+build.5"));
}

// Ids come from one sequence shared by all pages: main gets 1, settings gets 2, main gets 3.
// Removal takes effect only when the id, the event and the calling page all match the stored
// listener.
TEST_F(AppModuleTest, RegisteredListenersGetIdsAndRemovalIsPerPage) {
    h.open_window("settings");
    EXPECT_EQ(value("register_listener", json{{"event", "app:theme"}, {"handler", 7}}), json(1));
    EXPECT_EQ(value("register_listener", json{{"event", "app:theme"}, {"handler", 8}}, "settings"),
              json(2));
    // Pages send numbers as doubles.
    EXPECT_EQ(value("register_listener", json{{"event", "other/x_y-z"}, {"handler", 9.0}}),
              json(3));
    // ElementsAre also checks the order, so the list must stay in order of registration. The 9.0
    // sent above is stored as the whole number 9.
    EXPECT_THAT(module->listeners(),
                ::testing::ElementsAre(AppListener{1, "app:theme", 7, "main"},
                                       AppListener{2, "app:theme", 8, "settings"},
                                       AppListener{3, "other/x_y-z", 9, "main"}));

    // Another page's listener, the wrong event, and an unknown id remove nothing.
    EXPECT_EQ(value("remove_listener", json{{"event", "app:theme"}, {"id", 2}}), json(nullptr));
    EXPECT_EQ(value("remove_listener", json{{"event", "other/x_y-z"}, {"id", 1}}), json(nullptr));
    EXPECT_EQ(value("remove_listener", json{{"event", "app:theme"}, {"id", 99}}), json(nullptr));
    // A removal that finds nothing answers null just like one that succeeds, so only the list can
    // show that the three calls above changed nothing.
    EXPECT_EQ(module->listeners().size(), 3u);

    EXPECT_EQ(value("remove_listener", json{{"event", "app:theme"}, {"id", 1}}), json(nullptr));
    // The same event and id that main failed to remove above; it works now because the call comes
    // from settings, the page that registered it.
    EXPECT_EQ(value("remove_listener", json{{"event", "app:theme"}, {"id", 2}}, "settings"),
              json(nullptr));
    // The remaining listener keeps id 3; removing earlier entries does not renumber later ones, so
    // an id held by a page stays valid.
    EXPECT_THAT(module->listeners(),
                ::testing::ElementsAre(AppListener{3, "other/x_y-z", 9, "main"}));
}

// Both pages listen to the same event, so only the window label can decide which listener goes.
TEST_F(AppModuleTest, ADestroyedWindowTakesItsPagesListenersAlong) {
    h.open_window("settings");
    value("register_listener", json{{"event", "a"}, {"handler", 1}});
    value("register_listener", json{{"event", "a"}, {"handler", 2}}, "settings");
    // A resize of the same window comes first and must leave both listeners in place: the clean-up
    // depends on the Destroyed event, not on just any event carrying that label.
    module->on_run_event(platform::run_event::Window{"settings", platform::window_event::Resized{1, 1}});
    EXPECT_EQ(module->listeners().size(), 2u);
    module->on_run_event(platform::run_event::Window{"settings", platform::window_event::Destroyed{}});
    // Asserted rather than expected, because the next line indexes the first element and would
    // read out of bounds on an empty list.
    ASSERT_EQ(module->listeners().size(), 1u);
    EXPECT_EQ(module->listeners()[0].webview_label, "main");
}

// Table of rejected calls with the exact error text each must give, covering missing keys, wrong
// types, forbidden event names and numbers outside the range.
TEST_F(AppModuleTest, ListenerArgumentsThatDoNotFit) {
    struct Case {
        std::string command;
        // nlohmann::json turns a brace list of pairs that start with a string into an object, so
        // {{"handler", 1}} below means one key, not a nested array.
        json args;
        std::string error;
    };
    // The rejected name is appended to this text, so "a b" ends the message in its case, while the
    // empty name leaves the bare prefix with its trailing space.
    const std::string bad_name = "only alphanumeric, '-', '/', ':', '_' permitted for event names: ";
    // The handler cases sit just outside the accepted range: -1 is below 0, and 4294967296 is
    // 2^32, one more than the largest 32-bit value. A fraction such as 1.5 is refused although 9.0
    // is accepted, and the id "1" is not converted from a string.
    const std::vector<Case> cases{
        {"register_listener",
         {{"handler", 1}},
         "invalid args `event` for command `register_listener`: missing required key event"},
        {"register_listener",
         {{"event", 3}, {"handler", 1}},
         "invalid args `event` for command `register_listener`: expected a string"},
        {"register_listener",
         {{"event", "a b"}, {"handler", 1}},
         bad_name + "a b"},
        {"register_listener", {{"event", ""}, {"handler", 1}}, bad_name},
        {"register_listener",
         {{"event", "a"}},
         "invalid args `handler` for command `register_listener`: missing required key handler"},
        {"register_listener",
         {{"event", "a"}, {"handler", -1}},
         "invalid args `handler` for command `register_listener`: expected a whole number from 0 "
         "to 4294967295"},
        {"register_listener",
         {{"event", "a"}, {"handler", 1.5}},
         "invalid args `handler` for command `register_listener`: expected a whole number from 0 "
         "to 4294967295"},
        {"register_listener",
         {{"event", "a"}, {"handler", 4294967296}},
         "invalid args `handler` for command `register_listener`: expected a whole number from 0 "
         "to 4294967295"},
        {"remove_listener",
         {{"event", "a"}, {"id", "1"}},
         "invalid args `id` for command `remove_listener`: expected a whole number from 0 to "
         "4294967295"},
        {"remove_listener",
         {{"id", 1}},
         "invalid args `event` for command `remove_listener`: missing required key event"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call(c.command, c.args).error, c.error) << c.args.dump();
    // Refused registrations must leave nothing behind, so the list is still empty after the whole
    // table has run.
    EXPECT_TRUE(module->listeners().empty());
}

}  // namespace
}  // namespace velorin::bridge
