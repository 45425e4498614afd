/*
 * Checks how a JSON object or JSON text becomes a WindowDefinition, and the exact error text when
 * it is refused. The key_cases table ties accepted spellings to a sample value and to the field
 * change it must cause; one test feeds it through the reader and another holds it against the key
 * list the reader publishes. The other tests bring their own literals for defaults, URL kinds,
 * special value forms, refusals and malformed text. Where whole definitions are compared, a value
 * that lands in the wrong field fails too. The tests share no mutable state, so their order does
 * not matter.
 */
#include "manifest/window_definition_json.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velorin::manifest {
namespace {

using nlohmann::json;

// The result is unwrapped without a check, so the text must be an absolute URL that
// base::parse_url accepts. Use it for expected values only, not for input whose refusal is being
// tested.
base::Url url(std::string_view text) {
    return base::parse_url(text).value();
}

// Every key, every other spelling it has, a value unlike its default, and what that value must
// change in a default definition.
struct KeyCase {
    // The main spelling, the one the reader names first when a key is given twice.
    std::string key;
    // May be empty: `windowClassname` has no second spelling, and the refusal table expects
    // `window-classname` to be an unknown key.
    std::vector<std::string> aliases;
    // Whole numbers written here are stored as signed integers, as in any JSON value built in
    // code, so the table does not cover the unsigned integers that parsing yields.
    json value;
    // A plain function pointer, so the lambdas in the table cannot capture anything. That is why a
    // sample is written twice in its row, once as JSON and once as the C++ value; change both
    // together.
    void (*expect)(WindowDefinition&);
};

// Builds a new vector at each call. A new key of the reader needs a row here and a higher count in
// AcceptsExactlyTheListedSpellings, otherwise that test fails.
std::vector<KeyCase> key_cases() {
    using W = WindowDefinition;
    return {
        {"label", {}, "other", [](W& d) { d.label = "other"; }},
        {"create", {}, false, [](W& d) { d.create = false; }},
        {"url",
         {},
         "https://a.example/app",
         [](W& d) { d.url = ExternalUrl{url("https://a.example/app")}; }},
        {"title", {}, "Title", [](W& d) { d.title = "Title"; }},
        {"x", {}, 10.5, [](W& d) { d.x = 10.5; }},
        {"y", {}, -3, [](W& d) { d.y = -3; }},
        {"width", {}, 1200, [](W& d) { d.width = 1200; }},
        {"height", {}, 820, [](W& d) { d.height = 820; }},
        {"minWidth", {"min-width"}, 960, [](W& d) { d.min_width = 960; }},
        {"minHeight", {"min-height"}, 600, [](W& d) { d.min_height = 600; }},
        {"maxWidth", {"max-width"}, 2000, [](W& d) { d.max_width = 2000; }},
        {"maxHeight", {"max-height"}, 1500, [](W& d) { d.max_height = 1500; }},
        {"center", {}, true, [](W& d) { d.center = true; }},
        {"preventOverflow",
         {"prevent-overflow"},
         true,
         [](W& d) { d.prevent_overflow = PreventOverflow{true}; }},
        {"maximized", {}, true, [](W& d) { d.flags.maximized = true; }},
        {"fullscreen", {}, true, [](W& d) { d.flags.fullscreen = true; }},
        {"resizable", {}, false, [](W& d) { d.flags.resizable = false; }},
        {"maximizable", {}, false, [](W& d) { d.flags.maximizable = false; }},
        {"minimizable", {}, false, [](W& d) { d.flags.minimizable = false; }},
        {"closable", {}, false, [](W& d) { d.flags.closable = false; }},
        {"decorations", {}, false, [](W& d) { d.flags.decorations = false; }},
        {"shadow", {}, false, [](W& d) { d.flags.shadow = false; }},
        {"transparent", {}, true, [](W& d) { d.flags.transparent = true; }},
        {"visible", {}, false, [](W& d) { d.flags.visible = false; }},
        {"focus", {}, false, [](W& d) { d.flags.focus = false; }},
        {"focusable", {}, false, [](W& d) { d.flags.focusable = false; }},
        {"alwaysOnTop", {"always-on-top"}, true, [](W& d) { d.flags.always_on_top = true; }},
        {"alwaysOnBottom",
         {"always-on-bottom"},
         true,
         [](W& d) { d.flags.always_on_bottom = true; }},
        {"skipTaskbar", {"skip-taskbar"}, true, [](W& d) { d.flags.skip_taskbar = true; }},
        {"contentProtected",
         {"content-protected"},
         true,
         [](W& d) { d.flags.content_protected = true; }},
        {"visibleOnAllWorkspaces",
         {"visible-on-all-workspaces"},
         true,
         [](W& d) { d.flags.visible_on_all_workspaces = true; }},
        {"theme", {}, "dark", [](W& d) { d.theme = Theme::Dark; }},
        {"windowClassname", {}, "VelorinTest", [](W& d) { d.window_classname = "VelorinTest"; }},
        {"parent", {}, "main", [](W& d) { d.parent = "main"; }},
        {"windowEffects",
         {"window-effects"},
         json{{"effects", {"mica"}}},
         [](W& d) {
             // The members are effects, state, radius and color in that order. The sample gives
             // only the required `effects`, so the other three must stay unset.
             d.window_effects = WindowEffects{{"mica"}, {}, {}, {}};
         }},
        {"userAgent", {"user-agent"}, "UA/1", [](W& d) { d.user_agent = "UA/1"; }},
        {"dragDropEnabled",
         {"drag-drop-enabled"},
         false,
         [](W& d) { d.drag_drop_enabled = false; }},
        {"additionalBrowserArgs",
         {"additional-browser-args"},
         "--flag",
         [](W& d) { d.additional_browser_args = "--flag"; }},
        {"incognito", {}, true, [](W& d) { d.incognito = true; }},
        {"zoomHotkeysEnabled",
         {"zoom-hotkeys-enabled"},
         true,
         [](W& d) { d.zoom_hotkeys_enabled = true; }},
        {"browserExtensionsEnabled",
         {"browser-extensions-enabled"},
         true,
         [](W& d) { d.browser_extensions_enabled = true; }},
        {"useHttpsScheme", {"use-https-scheme"}, true, [](W& d) { d.use_https_scheme = true; }},
        {"devtools", {}, false, [](W& d) { d.devtools = false; }},
        {"backgroundColor",
         {"background-color"},
         "#102030",
         [](W& d) {
             // Six hex digits carry no alpha, so the reader must fill in 255: "#102030" gives 16,
             // 32, 48 and 255.
             d.background_color = Color{0x10, 0x20, 0x30, 255};
         }},
        {"backgroundThrottling",
         {"background-throttling"},
         "suspend",
         [](W& d) { d.background_throttling = BackgroundThrottling::Suspend; }},
        {"javascriptDisabled",
         {"javascript-disabled"},
         true,
         [](W& d) { d.javascript_disabled = true; }},
        {"proxyUrl",
         {"proxy-url"},
         "http://proxy.example:8080",
         [](W& d) { d.proxy_url = url("http://proxy.example:8080"); }},
        {"dataDirectory",
         {"data-directory"},
         "/tmp/data",
         [](W& d) { d.data_directory = "/tmp/data"; }},
        {"dataStoreIdentifier",
         {"data-store-identifier"},
         json{0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255},
         [](W& d) {
             // Sixteen bytes running from 0 to 255, all different, so both ends of the range are
             // accepted and a swapped or dropped byte shows up in the comparison.
             d.data_store_identifier = std::array<std::uint8_t, 16>{
                 0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255};
         }},
        {"scrollBarStyle",
         {"scroll-bar-style"},
         "fluentOverlay",
         [](W& d) { d.scroll_bar_style = ScrollBarStyle::FluentOverlay; }},
        {"allowLinkPreview",
         {"allow-link-preview"},
         false,
         [](W& d) { d.allow_link_preview = false; }},
        {"generalAutofillEnabled",
         {"general-autofill-enabled"},
         false,
         [](W& d) { d.general_autofill_enabled = false; }},
        {"titleBarStyle",
         {"title-bar-style"},
         "Overlay",
         [](W& d) { d.title_bar_style = TitleBarStyle::Overlay; }},
        {"trafficLightPosition",
         {"traffic-light-position"},
         json{{"x", 1}, {"y", 2}},
         [](W& d) {
             // The sample holds whole numbers although the position also takes fractions, so
             // integers must be accepted for both coordinates.
             d.traffic_light_position = LogicalPosition{1, 2};
         }},
        {"hiddenTitle", {"hidden-title"}, true, [](W& d) { d.hidden_title = true; }},
        {"acceptFirstMouse",
         {"accept-first-mouse"},
         true,
         [](W& d) { d.accept_first_mouse = true; }},
        {"tabbingIdentifier",
         {"tabbing-identifier"},
         "tabs",
         [](W& d) { d.tabbing_identifier = "tabs"; }},
        {"disableInputAccessoryView",
         {"disable-input-accessory-view", "disable_input_accessory_view"},
         true,
         [](W& d) { d.disable_input_accessory_view = true; }},
        {"activityName", {"activity-name"}, "act", [](W& d) { d.activity_name = "act"; }},
        {"createdByActivityName",
         {"created-by-activity-name"},
         "by",
         [](W& d) { d.created_by_activity_name = "by"; }},
        {"requestedBySceneIdentifier",
         {"requested-by-scene-identifier"},
         "scene",
         [](W& d) { d.requested_by_scene_identifier = "scene"; }},
    };
}

// Reads an object holding a single key and compares the whole definition with a default one that
// had just that row's change applied. This catches a key that is ignored, one that is wired to a
// neighbouring field and one that touches a second field.
TEST(WindowDefinitionJson, EverySpellingOfEveryKeySetsItsOwnField) {
    for (const auto& c : key_cases()) {
        WindowDefinition expected;
        c.expect(expected);
        // Without this guard a row whose sample equals the default would pass even if the reader
        // dropped the key. A row for `width` with 800, for example, would prove nothing.
        ASSERT_NE(expected, WindowDefinition{})
            << c.key << ": the sample must differ from the default";
        // The main spelling goes first, then the aliases, so that all of them must give the same
        // definition.
        std::vector<std::string> spellings{c.key};
        spellings.insert(spellings.end(), c.aliases.begin(), c.aliases.end());
        for (const auto& spelling : spellings) {
            // The nested braces make an object with one member, such as {"min-width": 960}, not an
            // array of two values.
            auto read = window_definition_from_json(json{{spelling, c.value}});
            // Must stop the test on failure, because the next line dereferences the result.
            ASSERT_TRUE(read) << spelling << ": " << read.error().message;
            EXPECT_EQ(*read, expected) << spelling;
        }
    }
}

// Compares in both directions: a spelling the reader knows but the table lacks fails, and so does
// one the table lists but the reader does not publish.
TEST(WindowDefinitionJson, AcceptsExactlyTheListedSpellings) {
    // A multiset and not a set, so that a spelling listed twice on either side is seen as a
    // difference.
    std::multiset<std::string> expected;
    for (const auto& c : key_cases()) {
        expected.insert(c.key);
        expected.insert(c.aliases.begin(), c.aliases.end());
    }
    // Kept in a variable so that begin() and end() below belong to the same container.
    auto keys = window_definition_json_keys();
    EXPECT_EQ(std::multiset<std::string>(keys.begin(), keys.end()), expected);
    // Counts rows, not spellings; aliases do not add to it. It catches a key removed from the
    // reader and the table together, which the comparison above would let through.
    EXPECT_EQ(key_cases().size(), 61u);
}

// An absent key and a null both leave an optional field at its default. This does not hold for
// plain fields: the refusal table expects null for `width` and for `label` to be an error.
TEST(WindowDefinitionJson, MissingKeysAndNullOptionalsTakeTheDefaults) {
    EXPECT_EQ(window_definition_from_json(json::object()).value(), WindowDefinition{});
    // The list mixes main spellings with the alias `min-width`, and numbers, strings, colours,
    // arrays and nested records, since a null has to be recognised before the value's own form is
    // checked.
    auto nulls = window_definition_from_json_text(R"({
        "x": null, "min-width": null, "maxHeight": null, "preventOverflow": null, "theme": null,
        "windowClassname": null, "parent": null, "windowEffects": null, "userAgent": null,
        "devtools": null, "backgroundColor": null, "backgroundThrottling": null, "proxyUrl": null,
        "dataStoreIdentifier": null, "trafficLightPosition": null, "activityName": null})");
    ASSERT_TRUE(nulls) << nulls.error().message;
    EXPECT_EQ(*nulls, WindowDefinition{});
}

// Reads a realistic definition with several keys at once, where the table above sets one at a
// time.
TEST(WindowDefinitionJson, ReadsTheMainWindowAsTheManifestWritesIt) {
    auto read = window_definition_from_json_text(R"({
        "label": "main", "url": "https://velorin.example/", "title": "Velorin",
        "width": 1200, "height": 820, "minWidth": 960, "minHeight": 600, "center": true})");
    ASSERT_TRUE(read) << read.error().message;
    // The label is not set here because "main" is already the default, so this test alone would
    // not notice a `label` that was ignored.
    WindowDefinition expected;
    expected.url = ExternalUrl{url("https://velorin.example/")};
    expected.title = "Velorin";
    expected.width = 1200;
    expected.height = 820;
    expected.min_width = 960;
    expected.min_height = 600;
    expected.center = true;
    EXPECT_EQ(*read, expected);
}

// The text is first tried as an absolute URL. With the scheme http or https it becomes an
// ExternalUrl, with another scheme a CustomSchemeUrl, and text that does not parse is kept
// unchanged as an AppPath. No string is refused here, not even an empty one.
TEST(WindowDefinitionJson, UrlIsAnAbsoluteUrlFirstAndAnApplicationPathOtherwise) {
    struct Case {
        const char* text;
        WindowUrl expected;
    } cases[] = {
        {"https://velorin.example/", ExternalUrl{url("https://velorin.example/")}},
        {"HTTP://A.example", ExternalUrl{url("http://a.example/")}},
        {"velorin://localhost/page", CustomSchemeUrl{url("velorin://localhost/page")}},
        {"mailto:someone@example.com", CustomSchemeUrl{url("mailto:someone@example.com")}},
        {"index.html", AppPath{"index.html"}},
        {"sub/page.html?q=1", AppPath{"sub/page.html?q=1"}},
        {"", AppPath{""}},
    };
    for (const auto& c : cases) {
        auto read = window_definition_from_json(json{{"url", c.text}});
        ASSERT_TRUE(read) << c.text;
        EXPECT_EQ(read->url, c.expected) << c.text;
    }
}

// Covers the forms the key table has no room for: other ways to write a colour, the remaining
// named values, limits of integer ranges and fully filled nested records.
TEST(WindowDefinitionJson, ReadsTheSpecialValueForms) {
    // Uses EXPECT because gtest's ASSERT macros work only in functions returning void. After a
    // failed read it hands back a default definition, so the remaining checks still run.
    auto read = [](const char* text) {
        auto r = window_definition_from_json_text(text);
        EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().message);
        return r.value_or(WindowDefinition{});
    };
    // An explicit false is stored as a value and is not the same as an absent key, which leaves
    // the field unset.
    EXPECT_EQ(read(R"({"preventOverflow": false})").prevent_overflow, PreventOverflow{false});
    // 4294967295 is the largest unsigned 32-bit value and 0 the smallest; the refusal table tries
    // one step beyond both, 4294967296 and -1.
    EXPECT_EQ(read(R"({"preventOverflow": {"width": 4294967295, "height": 0}})").prevent_overflow,
              (PreventOverflow{OverflowMargin{4294967295u, 0}}));

    // Hex digits may mix cases: 0a, 0B and 0c give 10, 11 and 12.
    EXPECT_EQ(read(R"({"backgroundColor": "#0a0B0c"})").background_color, (Color{10, 11, 12, 255}));
    // With eight digits the last pair is the alpha, here 04.
    EXPECT_EQ(read(R"({"backgroundColor": "#01020304"})").background_color, (Color{1, 2, 3, 4}));
    EXPECT_EQ(read(R"({"backgroundColor": [255, 0, 7]})").background_color,
              (Color{255, 0, 7, 255}));
    // An alpha of 0 must be kept and not be mistaken for a missing one, which would give 255.
    EXPECT_EQ(read(R"({"backgroundColor": [1, 2, 3, 0]})").background_color, (Color{1, 2, 3, 0}));

    EXPECT_EQ(read(R"({"theme": "light"})").theme, Theme::Light);
    EXPECT_EQ(read(R"({"backgroundThrottling": "disabled"})").background_throttling,
              BackgroundThrottling::Disabled);
    EXPECT_EQ(read(R"({"backgroundThrottling": "throttle"})").background_throttling,
              BackgroundThrottling::Throttle);
    EXPECT_EQ(read(R"({"scrollBarStyle": "default"})").scroll_bar_style, ScrollBarStyle::Default);
    EXPECT_EQ(read(R"({"titleBarStyle": "transparent"})").title_bar_style,
              TitleBarStyle::Transparent);
    // Title bar styles are matched without regard to case. Scroll bar styles are not: the refusal
    // table expects "FluentOverlay" to fail where "fluentOverlay" is read.
    EXPECT_EQ(read(R"({"titleBarStyle": "OVERLAY"})").title_bar_style, TitleBarStyle::Overlay);
    EXPECT_EQ(read(R"({"titleBarStyle": "Visible"})").title_bar_style, TitleBarStyle::Visible);

    EXPECT_EQ(read(R"({"windowEffects": {"effects": ["mica", "blur"], "state": "active",
                                         "radius": 8.5, "color": [1, 2, 3, 4]}})")
                  .window_effects,
              (WindowEffects{{"mica", "blur"}, "active", 8.5, Color{1, 2, 3, 4}}));
    // Null counts as unset for the three optional members. `effects` itself must be present, but
    // may be empty, and the result then equals a default record.
    EXPECT_EQ(
        read(R"({"windowEffects": {"effects": [], "state": null, "radius": null, "color": null}})")
            .window_effects,
        WindowEffects{});

    EXPECT_EQ(read(R"({"trafficLightPosition": {"x": -1.5, "y": 20}})").traffic_light_position,
              (LogicalPosition{-1.5, 20}));
    auto proxy = read(R"({"proxyUrl": "socks5://127.0.0.1:1080"})").proxy_url;
    // Guards the member accesses below, which need a value to be there.
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->scheme, "socks5");
    EXPECT_EQ(proxy->host, "127.0.0.1");
    // The port is held as a number, apart from the host.
    EXPECT_EQ(proxy->port, 1080);
}

// Guards against a reader that accepts only the unsigned integers coming from the parser and so
// refuses a plain 5 from code.
TEST(WindowDefinitionJson, IntegersBuiltInCodeReadLikeParsedOnes) {
    // Values built in code are signed integers; parsed non-negative ones are unsigned.
    json built = {{"preventOverflow", {{"width", 5}, {"height", 6}}},
                  {"backgroundColor", {1, 2, 3}},
                  {"width", 640}};
    auto read = window_definition_from_json(built);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->prevent_overflow, (PreventOverflow{OverflowMargin{5, 6}}));
    EXPECT_EQ(read->background_color, (Color{1, 2, 3, 255}));
    EXPECT_EQ(read->width, 640);

    // The index in the message counts from zero, so the second component is `backgroundColor[1]`.
    // A signed -2 must be refused, not wrapped into the byte range as 254.
    auto negative = window_definition_from_json(json{{"backgroundColor", {1, -2, 3}}});
    ASSERT_FALSE(negative);
    EXPECT_EQ(negative.error().message,
              "invalid value for `backgroundColor[1]`: expected an integer 0..255, found -2");
}

// Pins complete messages. A bad value is reported under the spelling the input used, extended by a
// path, as in `prevent-overflow.height` or `windowEffects.effects[1]`. Scalars are quoted as JSON,
// while arrays and objects are only named by kind. For a key given twice the spellings come in
// sorted order and not input order: `min-width` precedes `minWidth` because '-' sorts before 'W'.
TEST(WindowDefinitionJson, RefusesWithAMessageNamingTheKey) {
    // Shared by the top-level colour and the one inside `windowEffects`, which must describe the
    // accepted forms in the same words.
    const std::string kColor =
        R"(a color ("#RRGGBB", "#RRGGBBAA" or an array of 3 or 4 integers 0..255))";
    struct Case {
        // The input is parsed as text, so non-negative integers arrive unsigned here.
        const char* text;
        std::string message;
    } cases[] = {
        // Keys.
        {R"({"colour": 1})", "unknown window definition key `colour`"},
        {R"({"window-classname": "x"})", "unknown window definition key `window-classname`"},
        {R"({"min_width": 1})", "unknown window definition key `min_width`"},
        {R"({"MinWidth": 1})", "unknown window definition key `MinWidth`"},
        {R"({"minWidth": 1, "min-width": 2})",
         "window definition key `minWidth` given twice, as `min-width` and `minWidth`"},
        {R"({"disable_input_accessory_view": true, "disable-input-accessory-view": false})",
         "window definition key `disableInputAccessoryView` given twice, as "
         "`disable-input-accessory-view` and `disable_input_accessory_view`"},
        // Types.
        {R"({"minWidth": "wide"})",
         R"(invalid value for `minWidth`: expected a finite number, found "wide")"},
        {R"({"min-width": true})",
         "invalid value for `min-width`: expected a finite number, found true"},
        {R"({"width": null})", "invalid value for `width`: expected a finite number, found null"},
        {R"({"center": 1})", "invalid value for `center`: expected a boolean, found 1"},
        {R"({"devtools": "yes"})",
         R"(invalid value for `devtools`: expected a boolean, found "yes")"},
        {R"({"title": ["a"]})", "invalid value for `title`: expected a string, found an array"},
        {R"({"label": null})", "invalid value for `label`: expected a string, found null"},
        {R"({"url": {"href": "x"}})",
         "invalid value for `url`: expected a string, found an object"},
        // Named values.
        {R"({"theme": "blue"})",
         R"(invalid value for `theme`: expected "light" or "dark", found "blue")"},
        {R"({"backgroundThrottling": "off"})",
         R"(invalid value for `backgroundThrottling`: expected "disabled", "suspend" or "throttle", found "off")"},
        {R"({"scrollBarStyle": "FluentOverlay"})",
         R"(invalid value for `scrollBarStyle`: expected "default" or "fluentOverlay", found "FluentOverlay")"},
        {R"({"titleBarStyle": "hidden"})",
         R"(invalid value for `titleBarStyle`: expected "Visible", "Transparent" or "Overlay", found "hidden")"},
        // Overflow margin.
        {R"({"preventOverflow": "yes"})",
         R"(invalid value for `preventOverflow`: expected a boolean or an object {"width", "height"}, found "yes")"},
        {R"({"preventOverflow": {"width": 10}})",
         "invalid value for `preventOverflow`: missing key `height`"},
        {R"({"preventOverflow": {"width": -1, "height": 0}})",
         "invalid value for `preventOverflow.width`: expected an unsigned 32-bit integer, found "
         "-1"},
        {R"({"prevent-overflow": {"width": 1, "height": 4294967296}})",
         "invalid value for `prevent-overflow.height`: expected an unsigned 32-bit integer, found "
         "4294967296"},
        {R"({"preventOverflow": {"width": 1.5, "height": 1}})",
         "invalid value for `preventOverflow.width`: expected an unsigned 32-bit integer, found "
         "1.5"},
        {R"({"preventOverflow": {"width": 1, "height": 1, "depth": 1}})",
         "invalid value for `preventOverflow`: unknown key `depth`"},
        // Colours.
        {R"({"backgroundColor": "#12345"})",
         "invalid value for `backgroundColor`: expected " + kColor + R"(, found "#12345")"},
        {R"({"backgroundColor": "#GG0000"})",
         "invalid value for `backgroundColor`: expected " + kColor + R"(, found "#GG0000")"},
        {R"({"backgroundColor": "102030"})",
         "invalid value for `backgroundColor`: expected " + kColor + R"(, found "102030")"},
        {R"({"backgroundColor": [1, 2]})",
         "invalid value for `backgroundColor`: expected " + kColor + ", found an array"},
        {R"({"backgroundColor": [1, 2, 256]})",
         "invalid value for `backgroundColor[2]`: expected an integer 0..255, found 256"},
        // Addresses and bytes.
        {R"({"proxyUrl": "not a url"})",
         R"(invalid value for `proxyUrl`: expected an absolute URL, found "not a url" (relative URL without a base))"},
        {R"({"proxyUrl": 8080})",
         "invalid value for `proxyUrl`: expected an absolute URL string, found 8080"},
        {R"({"dataStoreIdentifier": [1, 2, 3]})",
         "invalid value for `dataStoreIdentifier`: expected an array of 16 integers 0..255, found "
         "an array"},
        {R"({"data-store-identifier": [0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,300]})",
         "invalid value for `data-store-identifier[15]`: expected an integer 0..255, found 300"},
        // Nested records.
        {R"({"windowEffects": {"state": "active"}})",
         "invalid value for `windowEffects`: missing key `effects`"},
        {R"({"windowEffects": {"effects": ["mica", 3]}})",
         "invalid value for `windowEffects.effects[1]`: expected a string, found 3"},
        {R"({"windowEffects": {"effects": [], "blur": 1}})",
         "invalid value for `windowEffects`: unknown key `blur`"},
        {R"({"windowEffects": {"effects": [], "color": "red"}})",
         "invalid value for `windowEffects.color`: expected " + kColor + R"(, found "red")"},
        {R"({"windowEffects": ["mica"]})",
         R"(invalid value for `windowEffects`: expected an object {"effects", "state", "radius", "color"}, found an array)"},
        {R"({"trafficLightPosition": {"x": 1}})",
         "invalid value for `trafficLightPosition`: missing key `y`"},
        // Long values are shortened in the message.
        {R"({"width": "0123456789012345678901234567890123456789012345678901234567890"})",
         R"(invalid value for `width`: expected a finite number, found "01234567890123456789012345678901234567890123...)"},
        // The definition itself.
        {"[1]", "a window definition must be a JSON object, found an array"},
        {"null", "a window definition must be a JSON object, found null"},
    };
    for (const auto& c : cases) {
        auto read = window_definition_from_json_text(c.text);
        ASSERT_FALSE(read) << c.text;
        // These inputs are well-formed JSON with unsuitable content, hence InvalidInput; text that
        // does not parse gives ErrorKind::Parse instead. Even the text "null" belongs to the first
        // group.
        EXPECT_EQ(read.error().kind, ErrorKind::InvalidInput) << c.text;
        EXPECT_EQ(read.error().message, c.message) << c.text;
    }
}

TEST(WindowDefinitionJson, RefusesNonFiniteNumbersBuiltInCode) {
    // Parsed JSON cannot hold them, but a value built in code can.
    for (double value : {NAN, INFINITY, -INFINITY}) {
        // `height` is a plain number field, so there is no unset state that a NaN could quietly
        // fall back to.
        auto read = window_definition_from_json(json{{"height", value}});
        ASSERT_FALSE(read);
        // The message uses words for the value, because the JSON library writes non-finite numbers
        // as null and the reader would look for a null that was not there.
        EXPECT_EQ(
            read.error().message,
            "invalid value for `height`: expected a finite number, found a non-finite number");
    }
}

// The JSON library reports bad text by throwing, so the reader has to turn that into an error
// result; an exception that escaped would fail this test.
TEST(WindowDefinitionJson, TextThatIsNoJsonIsAParseErrorNotAnException) {
    // In order: no text at all, an object left open, a trailing comma, a byte that is not valid
    // UTF-8, and a second value after a complete one.
    for (const char* text : {"", "{", R"({"width": 1,})", "{\"title\": \"\xff\"}", "{} {}"}) {
        auto read = window_definition_from_json_text(text);
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error().kind, ErrorKind::Parse) << text;
        // Only the start is compared, since the byte position differs from text to text.
        EXPECT_TRUE(read.error().message.starts_with(
            "the window definition is not valid JSON (error at byte "))
            << read.error().message;
    }
    // Bytes count from one: in {"width": 1,} the comma is byte 12 and the brace that should not
    // follow it is byte 13.
    EXPECT_EQ(window_definition_from_json_text(R"({"width": 1,})").error().message,
              "the window definition is not valid JSON (error at byte 13)");
    // Well-formed, but beyond a double: the parser throws another kind of exception for it.
    for (const char* text : {R"({"x": 1e309})", R"({"width": -1e400})"}) {
        // A double ends near 1.8e308, so 1e309 and -1e400 both overflow. They must fail instead of
        // turning into infinity, and the message carries no byte position.
        auto read = window_definition_from_json_text(text);
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error().kind, ErrorKind::Parse) << text;
        EXPECT_EQ(read.error().message, "the window definition holds a number out of range");
    }
}

// Reading accepts any string as a label, so code that creates a window from a definition cannot
// rely on the reader for this check and has to call validate_window_label.
TEST(WindowDefinitionJson, ALabelIsReadAsGivenAndCheckedOnlyAtCreation) {
    auto read = window_definition_from_json(json{{"label", "not a label!"}});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->label, "not a label!");
    // Refused for its spaces and the exclamation mark.
    EXPECT_FALSE(validate_window_label(read->label));
}

}  // namespace
}  // namespace velorin::manifest
