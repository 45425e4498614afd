// The menu module: the model that pages build, and what the backend is asked to show.
#include "bridge/modules/menu_module.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/page_events.h"
#include "tests/unit/bridge/image_samples.h"
#include "tests/unit/bridge/module_test_harness.h"

namespace velorin::bridge {
namespace {

using nlohmann::json;
using platform::NativeMenuItem;
using platform::PredefinedMenuItem;
using ::testing::HasSubstr;

// Fixture of the menu tests. Commands go straight to the module through `call`, `value` and the
// helpers built on them, and the results are read either from the answers or from what the
// harness's host recorded: window menus, popups, close requests and its log.
struct MenuModuleTest : ::testing::Test {
    test::ModuleHarness h;
    // Shared with the module, so a test can add a resource here and hand its rid to a command, as
    // the icon test does with an image.
    std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>();
    // Not owned: the constructor moves the module into the bridge inside `h`, and this pointer
    // stays usable only as long as that holds it.
    MenuModule* module = nullptr;
    // Must stay declared after `h`, because members are initialised in declaration order and this
    // one reads the harness's window table.
    platform::WindowId main_window = h.host.windows.at("main");

    MenuModuleTest() {
        // Registered as start-up registers it, so that the shell's run events reach it.
        auto m = h.module(std::make_unique<MenuModule>(resources));
        // Taken before the move on the next line, after which `m` is empty.
        module = m.get();
        h.bridge.modules().add(std::move(m));
    }

    // Gives the whole answer, error included, so refusals are tested through this one. `from` is
    // the label of the window whose page makes the call, which matters because rids belong to a
    // page.
    test::Answer call(std::string_view command, json body = json::object(),
                      const std::string& from = "main") {
        return h.call(*module, command, std::move(body), from);
    }
    // For commands that should succeed. An error is recorded as a failure, but the test goes on.
    json value(std::string_view command, json body = json::object(),
               const std::string& from = "main") {
        test::Answer a = call(command, std::move(body), from);
        EXPECT_FALSE(a.error) << command << ": " << a.error.value_or("");
        return a.value.value_or(json("no value"));
    }
    // A new node's rid.
    ResourceId make(const std::string& kind, json options = json::object(),
                    const std::string& from = "main") {
        // "new" answers a [rid, id] pair. Only the rid is kept here; tests that need the id call
        // "new" themselves.
        json answer = value("new", {{"kind", kind}, {"options", options}}, from);
        // Zero is the fallback after a failed "new", which `value` has already reported; it keeps
        // the test from indexing something that is not an array.
        return answer.is_array() ? answer[0].get<ResourceId>() : 0;
    }
    // With an empty `id` the key is left out altogether, so the module makes an id up instead of
    // being handed an empty one.
    ResourceId item(const std::string& text, const std::string& id = "") {
        json options{{"text", text}};
        if (!id.empty())
            options["id"] = id;
        return make("MenuItem", options);
    }
    // The ids of a menu's direct children, in order. Each entry of "items" is a [rid, id, kind]
    // triple, hence the index 1 below.
    std::vector<std::string> ids(ResourceId menu) {
        std::vector<std::string> out;
        for (const json& entry : value("items", {{"rid", menu}}))
            out.push_back(entry[1].get<std::string>());
        return out;
    }
    // What the host was last given for the window; `at` throws if it has no menu. The reference
    // leads into the host's own record, so call this again after a change instead of keeping
    // references to items across it.
    const platform::NativeMenu& shown(platform::WindowId window) {
        return h.host.window_menus.at(window).menu;
    }
    // Plays the backend's part when the user picks an item: it runs the callback that was stored
    // with the window's menu, with the item's command number.
    void activate(platform::WindowId window, std::uint32_t command) {
        h.host.window_menus.at(window).on_activate(command);
    }
    // The scripts evaluated in the main window's page.
    std::vector<std::string>& page_scripts() { return h.evaluated["main"]; }
};

// Guards the command names that pages use. Adding or renaming a command means changing this list
// too; "close" shows that a name outside it is turned down.
TEST_F(MenuModuleTest, KnowsAllTwentyTwoCommands) {
    for (const char* command : {"new",
                                "append",
                                "prepend",
                                "insert",
                                "remove",
                                "remove_at",
                                "items",
                                "get",
                                "popup",
                                "create_default",
                                "set_as_app_menu",
                                "set_as_window_menu",
                                "text",
                                "set_text",
                                "is_enabled",
                                "set_enabled",
                                "set_accelerator",
                                "set_as_windows_menu_for_nsapp",
                                "set_as_help_menu_for_nsapp",
                                "is_checked",
                                "set_checked",
                                "set_icon"})
        EXPECT_TRUE(module->knows_command(command)) << command;
    EXPECT_FALSE(module->knows_command("close"));
}

// Creates nodes through "new" and reads them back through the property commands, so it covers both
// the options that are given and the defaults for those left out.
TEST_F(MenuModuleTest, NewMakesEachKindWithItsOptions) {
    // The answer's second element is the id the page chose.
    const json menu = value("new", {{"kind", "Menu"}, {"options", {{"id", "bar"}}}});
    ASSERT_TRUE(menu.is_array());
    EXPECT_EQ(menu[1], json("bar"));

    const ResourceId plain = make("MenuItem", {{"text", "Open"}, {"enabled", false}});
    EXPECT_EQ(value("text", {{"rid", plain}}), json("Open"));
    EXPECT_EQ(value("is_enabled", {{"rid", plain}}), json(false));

    const ResourceId check = make("Check", {{"text", "Wrap"}, {"checked", true}});
    EXPECT_EQ(value("is_checked", {{"rid", check}}), json(true));
    // `enabled` was not among the options, so this is the default.
    EXPECT_EQ(value("is_enabled", {{"rid", check}}), json(true));

    // A predefined item needs no text: it gets a default one, here the same as its name.
    const ResourceId copy = make("Predefined", {{"item", "Copy"}});
    EXPECT_EQ(value("text", {{"rid", copy}}), json("Copy"));
    // The item can also be an object whose single key is the name, with settings as its value. Its
    // default text is not simply the name.
    const ResourceId about = make("Predefined", {{"item", {{"About", json::object()}}}});
    EXPECT_EQ(value("text", {{"rid", about}}), json("About Velorin"));
    // A text given by the page wins over the default one.
    const ResourceId quit = make("Predefined", {{"item", "Quit"}, {"text", "Leave"}});
    EXPECT_EQ(value("text", {{"rid", quit}}), json("Leave"));

    // Ids the page does not give are made up, and differ.
    const json a = value("new", {{"kind", "MenuItem"}, {"options", {{"text", "a"}}}});
    const json b = value("new", {{"kind", "MenuItem"}, {"options", {{"text", "b"}}}});
    EXPECT_NE(a[1], b[1]);
    EXPECT_NE(a[0], b[0]);
}

// Follows one menu through every way of adding and removing, checking the order after each half.
// Items are given as a bare rid, as a [rid, kind] pair and as inline options.
TEST_F(MenuModuleTest, ItemsAreAddedRemovedAndFound) {
    const ResourceId menu = make("Menu");
    const ResourceId a = item("A", "a"), b = item("B", "b"), c = item("C", "c");
    // One list mixes both ways of naming an existing item: `a` by its rid alone, `c` with its kind
    // beside it.
    EXPECT_EQ(value("append", {{"rid", menu}, {"items", {a, json::array({c, "MenuItem"})}}}),
              json(nullptr));
    // Prepending turns a, c into b, a, c.
    value("prepend", {{"rid", menu}, {"items", {b}}});
    // The braces matter: the inner pair makes an object of the two keys, the outer one a list of
    // one item. With one pair fewer, "items" would be an object. Position 1 gives b, d, a, c.
    value("insert", {{"rid", menu}, {"items", {{{"text", "D"}, {"id", "d"}}}}, {"position", 1}});
    // The menu has four items by now, so position 4 is its end. An insert there is allowed and
    // adds last; only a position beyond the length is refused.
    value("insert", {{"rid", menu}, {"items", {{{"text", "E"}, {"id", "e"}}}}, {"position", 4}});
    EXPECT_THAT(ids(menu), ::testing::ElementsAre("b", "d", "a", "c", "e"));

    // Items come back with the rid the page knows them by, and their kind.
    EXPECT_EQ(value("items", {{"rid", menu}})[2], json::array({a, "a", "MenuItem"}));
    // "get" answers one triple of the same shape as the entries of "items".
    EXPECT_EQ(value("get", {{"rid", menu}, {"id", "a"}}), json::array({a, "a", "MenuItem"}));
    // An inline item gets a rid when first handed out, and keeps it.
    const json d = value("get", {{"rid", menu}, {"id", "d"}});
    EXPECT_EQ(value("get", {{"rid", menu}, {"id", "d"}}), d);
    EXPECT_EQ(value("text", {{"rid", d[0]}}), json("D"));
    // An unknown id is no error: the answer is null.
    EXPECT_EQ(value("get", {{"rid", menu}, {"id", "zz"}}), json(nullptr));

    // Leaves b, d, c, e. The item is only taken out of the menu; its rid is used once more below.
    EXPECT_EQ(value("remove", {{"rid", menu}, {"item", json::array({a, "MenuItem"})}}),
              json(nullptr));
    EXPECT_EQ(value("remove_at", {{"rid", menu}, {"position", 0}}),
              json::array({b, "b", "MenuItem"}));
    // Three items are left, so position 7 is past the end. Unlike "insert", "remove_at" answers
    // that with null and not with an error.
    EXPECT_EQ(value("remove_at", {{"rid", menu}, {"position", 7}}), json(nullptr));
    EXPECT_THAT(ids(menu), ::testing::ElementsAre("d", "c", "e"));
    // Removing by item is stricter: `a` went out above, and asking again is refused.
    EXPECT_EQ(call("remove", {{"rid", menu}, {"item", a}}).error,
              "invalid args `item` for command `remove`: the item is not in this menu");
}

// Nests a submenu in a menu, then checks that lookup by id goes down into it and that inline
// options are turned into the right kinds.
TEST_F(MenuModuleTest, SubmenusNestAndGetSearchesThem) {
    const ResourceId menu = make("Menu");
    const ResourceId file =
        make("Submenu", {{"text", "File"}, {"items", {{{"text", "Open"}, {"id", "open"}}}}});
    value("append", {{"rid", menu}, {"items", {file}}});
    // "open" is a child of File, not of `menu`, so this succeeds only if the search descends into
    // submenus.
    const json open = value("get", {{"rid", menu}, {"id", "open"}});
    EXPECT_EQ(open[2], json("MenuItem"));

    // Inline items take their kind from their keys.
    value("append", {{"rid", file},
                     {"items",
                      {{{"text", "Wrap"}, {"checked", false}},
                       {{"item", "Separator"}},
                       {{"text", "Recent"}, {"items", json::array()}}}}});
    std::vector<std::string> kinds;
    for (const json& entry : value("items", {{"rid", file}}))
        kinds.push_back(entry[2].get<std::string>());
    // The first kind is the Open item from before. For the others the presence of a key decides
    // and not its value: `checked` is false and `items` is empty, and still they make a Check and
    // a Submenu.
    EXPECT_THAT(kinds, ::testing::ElementsAre("MenuItem", "Check", "Predefined", "Submenu"));
}

// Each case is an "append" that must be refused with an exact message. The menus are looked at
// afterwards, since a refused call must leave them as they were.
TEST_F(MenuModuleTest, MenusCannotHoldThemselvesOrTopLevelMenus) {
    const ResourceId menu = make("Menu");
    const ResourceId outer = make("Submenu", {{"text", "Outer"}});
    const ResourceId inner = make("Submenu", {{"text", "Inner"}});
    // Sets up the second case: with `inner` already inside `outer`, putting `outer` into `inner`
    // would close a loop, though neither is being added to itself directly.
    value("append", {{"rid", outer}, {"items", {inner}}});
    const ResourceId good = item("Good", "good");
    // `into` is the menu appended to, `items` the argument, and `reason` the part of the message
    // after the prefix that all cases share.
    struct Case {
        ResourceId into;
        json items;
        std::string reason;
    };
    const std::vector<Case> cases{
        {outer, {outer}, "a menu cannot contain itself"},
        {inner, {outer}, "a menu cannot contain itself"},
        {outer, {menu}, "a Menu cannot be an item; use a Submenu"},
        // All or nothing: the good item before the bad one is not added either.
        {menu, {good, 4242}, "resource id 4242 is invalid"},
        {menu, {good, "Open"}, "expected an item id, a [rid, kind] pair or item options"},
        {menu,
         {json::array({good, "Check"})},
         "resource id " + std::to_string(good) + " is a MenuItem, not a Check"},
        {menu,
         {{{"kind", "Menu"}}},
         "expected an item kind: MenuItem, Predefined, Submenu, Check or Icon"},
        {menu, {{{"id", "x"}}}, "missing required key text"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call("append", {{"rid", c.into}, {"items", c.items}}).error,
                  "invalid args `items` for command `append`: " + c.reason)
            << c.items;
    EXPECT_TRUE(ids(menu).empty());
    // Just `inner`, from the set-up: the refused cases added nothing to `outer`.
    EXPECT_EQ(ids(outer).size(), 1u);
}

// First the changes that must work, then a table of refusals with their exact texts, which pages
// receive. The table also covers the argument checks of "new", "insert" and "append".
TEST_F(MenuModuleTest, PropertiesChangeOnlyOnKindsThatHaveThem) {
    const ResourceId plain = item("Plain");
    const ResourceId check = make("Check", {{"text", "Check"}});
    const ResourceId menu = make("Menu");

    value("set_text", {{"rid", plain}, {"text", "Renamed"}});
    EXPECT_EQ(value("text", {{"rid", plain}}), json("Renamed"));
    value("set_enabled", {{"rid", plain}, {"enabled", false}});
    EXPECT_EQ(value("is_enabled", {{"rid", plain}}), json(false));
    value("set_checked", {{"rid", check}, {"checked", true}});
    EXPECT_EQ(value("is_checked", {{"rid", check}}), json(true));
    EXPECT_EQ(value("set_accelerator", {{"rid", plain}, {"accelerator", "CmdOrCtrl+Shift+R"}}),
              json(nullptr));
    // Null is accepted in place of a string. Only the success of the call is checked here.
    EXPECT_EQ(value("set_accelerator", {{"rid", plain}, {"accelerator", nullptr}}), json(nullptr));

    // Rids are handed out at run time, so the expected messages have to be put together from them.
    const auto p = std::to_string(plain), k = std::to_string(check), m = std::to_string(menu);
    struct Case {
        std::string command;
        json args;
        std::string error;
    };
    // Most messages name the argument at fault and the command. An unknown `rid` of the command
    // itself is the exception, as 999 shows: it gives the plain resource error. For faults inside
    // `options`, the nested key follows, as in "text: expected a string", unless a key is missing.
    // A `kind` beside the rid is optional, but must match the node's real kind.
    const std::vector<Case> cases{
        {"is_checked",
         {{"rid", plain}},
         "invalid args `rid` for command `is_checked`: resource id " + p +
             " is a MenuItem, expected a Check"},
        {"text",
         {{"rid", menu}},
         "invalid args `rid` for command `text`: resource id " + m +
             " is a Menu, expected a MenuItem, Check, Icon, Submenu or Predefined"},
        {"items",
         {{"rid", plain}},
         "invalid args `rid` for command `items`: resource id " + p +
             " is a MenuItem, expected a Menu or Submenu"},
        {"set_icon",
         {{"rid", check}, {"icon", nullptr}},
         "invalid args `rid` for command `set_icon`: resource id " + k +
             " is a Check, expected a Icon"},
        {"text",
         {{"rid", plain}, {"kind", "Check"}},
         "invalid args `kind` for command `text`: resource id " + p +
             " is a MenuItem, not a Check"},
        {"set_text",
         {{"rid", plain}},
         "invalid args `text` for command `set_text`: missing required key text"},
        {"set_enabled",
         {{"rid", plain}, {"enabled", "yes"}},
         "invalid args `enabled` for command `set_enabled`: expected a boolean"},
        {"set_checked",
         {{"rid", check}},
         "invalid args `checked` for command `set_checked`: missing required key checked"},
        {"set_accelerator",
         {{"rid", plain}, {"accelerator", "Ctrl+Hyper"}},
         "invalid args `accelerator` for command `set_accelerator`: unknown key `Hyper` in "
         "accelerator `Ctrl+Hyper`"},
        {"set_accelerator",
         {{"rid", plain}, {"accelerator", "Hyper+K"}},
         "invalid args `accelerator` for command `set_accelerator`: unknown modifier `Hyper` in "
         "accelerator `Hyper+K`"},
        {"text", json::object(), "invalid args `rid` for command `text`: missing required key rid"},
        {"text", {{"rid", 999}}, "resource id 999 is invalid"},
        {"new", json::object(), "invalid args `kind` for command `new`: missing required key kind"},
        {"new",
         {{"kind", "Tray"}},
         "invalid args `kind` for command `new`: expected one of Menu, MenuItem, Predefined, "
         "Submenu, Check, Icon"},
        {"new",
         {{"kind", "MenuItem"}},
         "invalid args `options` for command `new`: missing required key text"},
        {"new",
         {{"kind", "MenuItem"}, {"options", {{"text", 3}}}},
         "invalid args `options` for command `new`: text: expected a string"},
        {"new",
         {{"kind", "Check"}, {"options", {{"text", "c"}, {"checked", 1}}}},
         "invalid args `options` for command `new`: checked: expected a boolean"},
        {"new",
         {{"kind", "Predefined"}},
         "invalid args `options` for command `new`: missing required key item"},
        {"new",
         {{"kind", "Predefined"}, {"options", {{"item", "Explode"}}}},
         "invalid args `options` for command `new`: item: expected the name of a predefined item"},
        {"new",
         {{"kind", "MenuItem"}, {"options", {{"text", "x"}, {"accelerator", "Ctrl+"}}}},
         "invalid args `options` for command `new`: accelerator: no key in accelerator `Ctrl+`"},
        {"new",
         {{"kind", "MenuItem"}, {"options", {{"text", "x"}}}, {"handler", "7"}},
         "invalid args `handler` for command `new`: invalid channel value `7`, expected a string "
         "in the "
         "`__CHANNEL__:ID` format"},
        {"insert",
         {{"rid", menu}, {"items", json::array()}, {"position", 3}},
         "invalid args `position` for command `insert`: position 3 is past the end of the menu (0 "
         "items)"},
        {"append",
         {{"rid", menu}, {"items", plain}},
         "invalid args `items` for command `append`: expected a list of items"},
    };
    // The command and its arguments are printed on failure, as the cases carry no names.
    for (const Case& c : cases)
        EXPECT_EQ(call(c.command, c.args).error, c.error) << c.command << " " << c.args.dump();
}

// Tests the parser directly, without the fixture, because it is a free function that needs no
// module or window.
TEST(MenuAccelerator, ParsesModifiersAndKeysInAnyCase) {
    struct Case {
        std::string text;
        bool control, shift, alt, super;
        std::string key;
    };
    // Several spellings lead to one result: CmdOrCtrl sets control, Cmd and Super set super,
    // Option sets alt. Key names come back in one fixed form, so DELETE becomes Delete, ArrowUp
    // becomes Up and Esc becomes Escape. In "Ctrl++" the first plus separates and the second is
    // the key. Spaces around a plus are ignored, and a key may stand without modifiers.
    const std::vector<Case> cases{
        {"CmdOrCtrl+Shift+k", true, true, false, false, "K"},
        {"ctrl+alt+DELETE", true, false, true, false, "Delete"},
        {"Super+Space", false, false, false, true, "Space"},
        {"Cmd+f12", false, false, false, true, "F12"},
        {"Ctrl++", true, false, false, false, "+"},
        {"Ctrl+Plus", true, false, false, false, "+"},
        {"Option + ArrowUp", false, false, true, false, "Up"},
        {"Esc", false, false, false, false, "Escape"},
        {"Shift+7", false, true, false, false, "7"},
    };
    for (const Case& c : cases) {
        const Result<platform::MenuAccelerator> a = parse_accelerator(c.text);
        // Fatal on purpose: the next check dereferences `a`, which must hold a value.
        ASSERT_TRUE(a) << c.text << ": " << a.error().message;
        // Compares all five fields at once, so a modifier set by mistake fails the case just like
        // a missing one.
        EXPECT_EQ(std::tie(a->control, a->shift, a->alt, a->super, a->key),
                  std::tie(c.control, c.shift, c.alt, c.super, c.key))
            << c.text;
    }
    // Refused are an empty text, a missing key, function keys outside the range, modifiers without
    // a key, and names that are no known key or modifier.
    for (const char* bad : {"", "Ctrl+", "F25", "F0", "Ctrl+Shift", "Ctrl+KK", "Hyper+A", "Ctrl+é"})
        EXPECT_FALSE(parse_accelerator(bad)) << bad;
}

// Sets an icon from encoded bytes and from an image's rid, clears it with null, and reads each
// result from the menu the host shows. That works because changing an item of a shown menu shows
// the menu again.
TEST_F(MenuModuleTest, IconItemsTakeImagesByRidBytesOrPath) {
    const test::Bytes pixels = test::sample_rgba(2, 2);
    const test::Bytes png = test::encode_png(pixels, 2, 2);
    // Converted to ints so that the JSON holds a plain array of numbers, which is how a page
    // passes bytes.
    const ResourceId icon =
        make("Icon", {{"text", "Pic"}, {"icon", std::vector<int>(png.begin(), png.end())}});
    const ResourceId menu = make("Menu", {{"items", {icon}}});
    value("set_as_window_menu", {{"rid", menu}});
    const NativeMenuItem& shown_item = shown(main_window).items.at(0);
    // The checks below dereference the icon, so an item without one must end the test here.
    ASSERT_TRUE(shown_item.icon);
    EXPECT_EQ(shown_item.icon->width, 2u);
    // The PNG was encoded from `pixels`, so equality shows that decoding gave back every pixel.
    EXPECT_EQ(*shown_item.icon->rgba, pixels);

    // An image of the page's, by rid.
    auto image = Image::make(test::sample_rgba(3, 1), 3, 1);
    // Filed under "main", the page that makes the next call; a resource is found only by the page
    // it belongs to.
    const ResourceId image_rid = resources->add("main", *image);
    value("set_icon", {{"rid", icon}, {"icon", image_rid}});
    // Width 3 tells this image from the first one, which was 2 wide.
    EXPECT_EQ(shown(main_window).items.at(0).icon->width, 3u);
    value("set_icon", {{"rid", icon}, {"icon", nullptr}});
    EXPECT_FALSE(shown(main_window).items.at(0).icon);

    // The JSON type decides how the icon is read: a number is a rid and an array is encoded data.
    // A boolean fits no form, so the last message lists them all.
    EXPECT_EQ(call("set_icon", {{"rid", icon}, {"icon", 4321}}).error,
              "invalid args `icon` for command `set_icon`: resource id 4321 is invalid");
    // An array of numbers is accepted as bytes, but these three are neither PNG nor ICO data.
    EXPECT_EQ(call("set_icon", {{"rid", icon}, {"icon", {1, 2, 3}}}).error,
              "invalid args `icon` for command `set_icon`: unsupported image format: expected PNG "
              "or ICO data");
    EXPECT_EQ(call("set_icon", {{"rid", icon}, {"icon", true}}).error,
              "invalid args `icon` for command `set_icon`: expected an image id, an array of PNG "
              "or ICO bytes, or a file path");
}

// Checks how the model is translated for the host, that later changes to the shown tree reach the
// host, and that each window keeps its own menu.
TEST_F(MenuModuleTest, WindowMenuIsShownAndFollowsTheModel) {
    const json first = value("new", {{"kind", "Menu"}});
    const ResourceId check = make("Check", {{"text", "Wrap"}, {"accelerator", "Ctrl+W"}});
    const ResourceId file =
        make("Submenu", {{"text", "File"}, {"items", {check, json{{"item", "Copy"}}}}});
    value("append", {{"rid", first[0]}, {"items", {file}}});

    EXPECT_EQ(value("set_as_window_menu", {{"rid", first[0]}}), json(nullptr));
    const platform::NativeMenu& bar = shown(main_window);
    // Fatal, like the other size checks here, because the lines after it index into the list.
    ASSERT_EQ(bar.items.size(), 1u);
    EXPECT_EQ(bar.items[0].kind, NativeMenuItem::Kind::Submenu);
    EXPECT_EQ(bar.items[0].text, "File");
    ASSERT_EQ(bar.items[0].items.size(), 2u);
    const NativeMenuItem& wrap = bar.items[0].items[0];
    EXPECT_EQ(wrap.kind, NativeMenuItem::Kind::Check);
    // The command number is what the host hands back when the item is picked, so an item that has
    // something to report needs one other than 0.
    EXPECT_NE(wrap.command, 0u);
    ASSERT_TRUE(wrap.accelerator);
    EXPECT_TRUE(wrap.accelerator->control);
    EXPECT_EQ(wrap.accelerator->key, "W");
    // The system copies by itself: nothing to report.
    const NativeMenuItem& copy = bar.items[0].items[1];
    EXPECT_EQ(copy.kind, NativeMenuItem::Kind::Predefined);
    EXPECT_EQ(copy.predefined, PredefinedMenuItem::Copy);
    EXPECT_EQ(copy.text, "Copy");
    EXPECT_EQ(copy.command, 0u);

    // Changes to anything in the shown tree show the menu again...
    value("set_text", {{"rid", check}, {"text", "Word wrap"}});
    EXPECT_EQ(shown(main_window).items[0].items[0].text, "Word wrap");
    value("set_checked", {{"rid", check}, {"checked", true}});
    EXPECT_TRUE(shown(main_window).items[0].items[0].checked);
    value("append", {{"rid", file}, {"items", {{{"text", "Quit"}}}}});
    EXPECT_EQ(shown(main_window).items[0].items.size(), 3u);
    // ...and changes elsewhere do not.
    const std::size_t shows = h.host.log.size();
    // The new item is in no menu, so neither making it nor renaming it may reach the host.
    value("set_text", {{"rid", item("Elsewhere")}, {"text", "x"}});
    EXPECT_EQ(h.host.log.size(), shows);

    // Replacing the menu answers the one before; another window has a menu of its own.
    const ResourceId second = make("Menu");
    // The answer is the replaced menu's [rid, id] pair, the same value "new" gave for it.
    EXPECT_EQ(value("set_as_window_menu", {{"rid", second}}), first);
    EXPECT_TRUE(shown(main_window).items.empty());
    const platform::WindowId settings = h.open_window("settings");
    // `window` picks a window other than the caller's. The answer is null because that window had
    // no menu before, although this one was once shown elsewhere.
    EXPECT_EQ(value("set_as_window_menu", {{"rid", first[0]}, {"window", "settings"}}),
              json(nullptr));
    EXPECT_EQ(shown(settings).items.size(), 1u);
    // A window that does not exist gives a plain error without the "invalid args" prefix.
    EXPECT_EQ(call("set_as_window_menu", {{"rid", first[0]}, {"window", "nowhere"}}).error,
              "window not found");
    EXPECT_EQ(call("set_as_window_menu", {{"rid", file}}).error,
              "invalid args `rid` for command `set_as_window_menu`: resource id " +
                  std::to_string(file) + " is a Submenu, expected a Menu");
}

// One pick has two ways to the page: the channel given as the item's `handler`, and the menu event
// for listeners. Both must be taken, after the model has caught up with the tick.
TEST_F(MenuModuleTest, PickedItemsReachTheirHandlerAndThePageEvent) {
    const ResourceId menu = make("Menu");
    // The handler is a string in the channel format; its number, 77, must turn up in the callback
    // script below.
    const json made = value("new", {{"kind", "Check"},
                                    {"options", {{"text", "Wrap"}, {"id", "wrap"}}},
                                    {"handler", "__CHANNEL__:77"}});
    value("append", {{"rid", menu}, {"items", {made[0]}}});
    value("set_as_window_menu", {{"rid", menu}});
    // Makes the main window's page a listener for the menu event, so that the second script has a
    // receiver.
    h.bridge.listeners().add(std::string(bridge::page_event::kMenu),
                                     EventTarget{EventTarget::Kind::Window, "main"}, "main");
    // Drops whatever the set-up evaluated, so the count of two below comes from the pick alone.
    page_scripts().clear();

    activate(main_window, shown(main_window).items.at(0).command);
    // The system ticked the box; the model and the shown menu agree.
    EXPECT_EQ(value("is_checked", {{"rid", made[0]}}), json(true));
    EXPECT_TRUE(shown(main_window).items.at(0).checked);
    // The order is fixed as well: the channel's message first, then the event.
    ASSERT_EQ(page_scripts().size(), 2u);
    EXPECT_THAT(page_scripts()[0], HasSubstr("runCallback(77, { message: \"wrap\", index: 0 })"));
    EXPECT_THAT(page_scripts()[1], HasSubstr("velorin://menu"));
    EXPECT_THAT(page_scripts()[1], HasSubstr("\"wrap\""));

    // A command of a menu that is no longer shown still finds its item, if it lives.
    activate(main_window, 999);
    // The number 999 belongs to no item here, so that pick is dropped and the count stays at two.
    EXPECT_EQ(page_scripts().size(), 2u);
}

// Picking CloseWindow must ask for the window that shows the menu to be closed, even though the
// page of another window made the menu. Afterwards that window goes away while the menu lives on.
TEST_F(MenuModuleTest, CloseWindowItemClosesByTheShellsRules) {
    const platform::WindowId settings = h.open_window("settings");
    const ResourceId menu =
        make("Menu", {{"items", {{{"item", "CloseWindow"}}, {{"item", "About"}}}}});
    value("set_as_window_menu", {{"rid", menu}, {"window", "settings"}});
    const platform::NativeMenu& bar = shown(settings);
    ASSERT_EQ(bar.items.size(), 2u);
    // Unlike Copy, this predefined item has a command: the pick has to come back to the module to
    // have any effect.
    ASSERT_NE(bar.items[0].command, 0u);
    activate(settings, bar.items[0].command);
    // Just one request, for "settings" and not for "main". It is only a request; the window is
    // destroyed separately below.
    EXPECT_THAT(h.host.close_requests, ::testing::ElementsAre(settings));
    // The shell lets it go; the window's menu went with it: a later change shows nothing anywhere.
    h.destroy_window("settings");
    // Taken after the window is gone, so that nothing logged while destroying it counts.
    const std::size_t shows = h.host.log.size();
    // The menu was made by the main page, so it outlives the settings window and can still be
    // changed.
    value("append", {{"rid", menu}, {"items", {{{"text", "Late"}}}}});
    EXPECT_EQ(h.host.log.size(), shows);
}

// Opens the same menu with each form of `at`, then compares what the host recorded. The popups are
// checked by index, so the calls and the expectations must stay in the same order.
TEST_F(MenuModuleTest, PopupAtAPointOrThePointer) {
    const ResourceId menu = make("Menu", {{"items", {{{"text", "One"}}}}});
    // A scale other than 1 is needed to tell the two units apart: logical (10, 20) becomes
    // physical (15, 30), while the other forms must come through unscaled.
    h.state("main").scale_factor = 1.5;
    value("popup", {{"rid", menu}});
    // A bare {x, y} counts as physical, so it reaches the host as (10, 20) in spite of the scale.
    value("popup", {{"rid", menu}, {"at", {{"x", 10}, {"y", 20}}}});
    value("popup", {{"rid", menu}, {"at", {{"Physical", {{"x", 11}, {"y", 21}}}}}});
    value("popup", {{"rid", menu}, {"at", {{"Logical", {{"x", 10}, {"y", 20}}}}}});
    const platform::WindowId settings = h.open_window("settings");
    value("popup", {{"rid", menu}, {"window", "settings"}});
    ASSERT_EQ(h.host.popups.size(), 5u);
    // Without `at` no position is passed on, which leaves the place to the pointer.
    EXPECT_EQ(h.host.popups[0].at, std::nullopt);
    EXPECT_EQ(h.host.popups[1].at, (platform::PhysicalPosition{10, 20}));
    EXPECT_EQ(h.host.popups[2].at, (platform::PhysicalPosition{11, 21}));
    EXPECT_EQ(h.host.popups[3].at, (platform::PhysicalPosition{15, 30}));
    EXPECT_EQ(h.host.popups[4].window, settings);
    EXPECT_EQ(h.host.popups[0].window, main_window);
    EXPECT_EQ(h.host.popups[0].menu.items.at(0).text, "One");

    const std::string bad_at =
        "invalid args `at` for command `popup`: expected {x, y}, {Physical: {x, y}} or {Logical: "
        "{x, y}}";
    // Neither a point without its `y` nor, on the next line, a plain pair of numbers is accepted.
    EXPECT_EQ(call("popup", {{"rid", menu}, {"at", {{"x", 1}}}}).error, bad_at);
    EXPECT_EQ(call("popup", {{"rid", menu}, {"at", {1, 2}}}).error, bad_at);
    EXPECT_EQ(call("popup", {{"rid", menu}, {"window", "gone"}}).error, "window not found");
    // Still five: none of the refused calls opened a popup.
    EXPECT_EQ(h.host.popups.size(), 5u);
}

// Reads the default menu back the way a page would, by rid and through "items" and "text". The
// order of the titles and of the Edit entries is part of what is checked.
TEST_F(MenuModuleTest, CreateDefaultBuildsTheUsualSubmenus) {
    const json menu = value("create_default");
    ASSERT_TRUE(menu.is_array());
    std::vector<std::string> titles;
    for (const json& entry : value("items", {{"rid", menu[0]}})) {
        EXPECT_EQ(entry[2], json("Submenu"));
        titles.push_back(value("text", {{"rid", entry[0]}}).get<std::string>());
    }
    EXPECT_THAT(titles, ::testing::ElementsAre("File", "Edit", "View", "Window", "Help"));
    // Index 1 is Edit, going by the titles just checked. It is copied because the list it comes
    // from is gone at the end of the statement.
    const json edit = value("items", {{"rid", menu[0]}})[1];
    std::vector<std::string> edit_items;
    for (const json& entry : value("items", {{"rid", edit[0]}}))
        edit_items.push_back(value("text", {{"rid", entry[0]}}).get<std::string>());
    // The two empty texts are the separators, which count as items like the rest.
    EXPECT_THAT(edit_items, ::testing::ElementsAre("Undo", "Redo", "", "Cut", "Copy", "Paste", "",
                                                   "Select All"));
}

// These commands must answer as if they had worked, so that a page can call them on any platform,
// but without a single call to the host.
TEST_F(MenuModuleTest, MacOsOnlyCommandsSucceedAndChangeNothing) {
    const ResourceId menu = make("Menu");
    const ResourceId sub = make("Submenu", {{"text", "Window"}});
    // Taken after the nodes are made, so that only the three commands below can change the count.
    const std::size_t calls = h.host.log.size();
    EXPECT_EQ(value("set_as_app_menu", {{"rid", menu}}), json(nullptr));
    EXPECT_EQ(value("set_as_windows_menu_for_nsapp", {{"rid", sub}}), json(nullptr));
    EXPECT_EQ(value("set_as_help_menu_for_nsapp", {{"rid", sub}}), json(nullptr));
    EXPECT_EQ(h.host.log.size(), calls);
    // The arguments are still checked.
    EXPECT_EQ(call("set_as_app_menu", {{"rid", sub}}).error,
              "invalid args `rid` for command `set_as_app_menu`: resource id " +
                  std::to_string(sub) + " is a Submenu, expected a Menu");
    EXPECT_EQ(
        call("set_as_help_menu_for_nsapp", json::object()).error,
        "invalid args `rid` for command `set_as_help_menu_for_nsapp`: missing required key rid");
}

// A rid is valid only for the page that created it. Both directions are tried: using another
// page's menu, and adding another page's item to one's own menu.
TEST_F(MenuModuleTest, MenusBelongToThePageThatMadeThem) {
    h.open_window("settings");
    const ResourceId menu = make("Menu");
    // The menu exists, but to the settings page its rid looks just like one that was never handed
    // out.
    EXPECT_EQ(call("items", {{"rid", menu}}, "settings").error,
              "resource id " + std::to_string(menu) + " is invalid");
    const ResourceId theirs = make("MenuItem", {{"text", "Theirs"}}, "settings");
    // The same rule holds for rids nested in `items`; here the message also names the argument,
    // because the fault is not in the command's own `rid`.
    EXPECT_EQ(call("append", {{"rid", menu}, {"items", {theirs}}}).error,
              "invalid args `items` for command `append`: resource id " + std::to_string(theirs) +
                  " is invalid");
}

}  // namespace
}  // namespace velorin::bridge
