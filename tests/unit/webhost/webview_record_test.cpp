/*
 * Checks how a window definition and the app manifest become a WebViewRecord, and how that record
 * is turned into what an engine needs. make_webview_record resolves the start address, data
 * directory and proxy, and can fail on a bad proxy. Separate functions then derive browser
 * arguments, background, settings, environment and first navigation from the finished record.
 * Other tests cover the scripts that give a page its ipc object, the parsing of relayed messages,
 * request filters and the language tag. Most tests are tables, with SchemeForm selecting between
 * host-addressed and scheme-addressed engines.
 */
#include "webhost/webview_record.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/url.h"

namespace velorin::webhost {
namespace {

// Only the identifier is filled in; it becomes the folder name in the default data directory.
manifest::AppManifest app_manifest() {
    manifest::AppManifest m;
    m.identity.identifier = "com.marrowby.velorin";
    return m;
}

TEST(StartAddress, ResolvesEachKindOfWindowUrl) {
    struct Case {
        std::string url;
        SchemeForm form;
        bool https;
        std::optional<std::string> expected;
    };
    // index.html collapses to the root of the app's scheme, while other relative paths are kept. A
    // full address passes through even with an unknown scheme such as custom. about:blank succeeds
    // with no address at all, which is not the same as an error.
    const Case cases[] = {
        {"https://app.example.com/", SchemeForm::SchemeHost, false, "https://app.example.com/"},
        {"index.html", SchemeForm::SchemeHost, false, "velorin://localhost/"},
        {"index.html", SchemeForm::HostSuffix, false, "http://velorin.localhost/"},
        {"index.html", SchemeForm::HostSuffix, true, "https://velorin.localhost/"},
        {"settings/page.html", SchemeForm::HostSuffix, false, "http://velorin.localhost/settings/page.html"},
        {"custom://thing/x", SchemeForm::HostSuffix, false, "custom://thing/x"},
        {"about:blank", SchemeForm::HostSuffix, false, std::nullopt},
    };
    for (const Case& c : cases) {
        // The outer result reports failure and the optional inside it says whether there is an
        // address, hence the check before the dereference.
        auto got = resolve_start_address(manifest::classify_window_url(c.url), c.form, c.https);
        ASSERT_TRUE(got) << c.url;
        EXPECT_EQ(*got, c.expected) << c.url;
    }
}

// A data URL is an error of its own kind, not an empty address as for about:blank.
TEST(StartAddress, RefusesDataUrls) {
    auto got = resolve_start_address(manifest::classify_window_url("data:text/html,<p>x</p>"),
                                     SchemeForm::HostSuffix, false);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, ErrorKind::Unsupported);
}

TEST(DataDirectory, FollowsTheFolderRules) {
    namespace fs = std::filesystem;
    manifest::WindowDefinition d;
    const fs::path base = fs::temp_directory_path() / "local-data";
    // With no folder in the definition, the app identifier is appended to the base directory.
    EXPECT_EQ(resolve_data_directory(d, app_manifest(), base.string()),
              (base / "com.marrowby.velorin").string());
    const fs::path absolute = fs::temp_directory_path() / "profile";
    // An absolute folder replaces the base directory entirely.
    d.data_directory = absolute.string();
    EXPECT_EQ(resolve_data_directory(d, app_manifest(), base.string()), absolute.string());
    // A relative folder goes below the base and a "main" folder, and the identifier plays no part:
    // "profiles/a" becomes base/main/profiles/a.
    d.data_directory = "profiles/a";
    EXPECT_EQ(resolve_data_directory(d, app_manifest(), base.string()),
              (base / "main" / "profiles/a").string());
    // A path that climbs out with ".." is not joined to the base; it comes back exactly as
    // written.
    d.data_directory = "../elsewhere";
    EXPECT_EQ(resolve_data_directory(d, app_manifest(), base.string()), "../elsewhere");
}

// Callers must pass text that parses, since the value is taken from the result right away.
base::Url url(std::string_view text) {
    auto parsed = base::parse_url(text);
    EXPECT_TRUE(parsed) << text;
    return *parsed;
}

TEST(BrowserArguments, FollowTheRecord) {
    // These two switches are the defaults when a definition sets nothing. A proxy is appended
    // after them with one space.
    const std::string main_window =
        "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
        "--autoplay-policy=no-user-gesture-required";
    struct Case {
        std::optional<std::string> additional;
        std::optional<std::string> proxy;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, main_window},
        // Given arguments replace everything, the proxy included.
        {"--lang=de", "socks5://127.0.0.1:1080", "--lang=de"},
        {"", std::nullopt, ""},
        {std::nullopt, "socks5://127.0.0.1:1080", main_window + " --proxy-server=socks5://127.0.0.1:1080"},
        {std::nullopt, "socks5://proxy.lan", main_window + " --proxy-server=socks5://proxy.lan:1080"},
        {std::nullopt, "http://proxy.lan", main_window + " --proxy-server=http://proxy.lan:80"},
        {std::nullopt, "http://proxy.lan:8080/", main_window + " --proxy-server=http://proxy.lan:8080"},
        {std::nullopt, "http://[::1]:3128", main_window + " --proxy-server=http://[::1]:3128"},
        {std::nullopt, "socks5://[2001:db8::1]", main_window + " --proxy-server=socks5://[2001:db8::1]:1080"},
    };
    // The feature switch has 62 characters, and the autoplay switch has 43 with the space before
    // it. This guards the expected text itself against a lost or doubled separator between the two
    // literals.
    EXPECT_EQ(main_window.size(), 62u + 43u);
    for (const Case& c : cases) {
        manifest::WindowDefinition d;
        d.additional_browser_args = c.additional;
        if (c.proxy) d.proxy_url = url(*c.proxy);
        auto r = make_webview_record(d, app_manifest(), "/data", SchemeForm::HostSuffix);
        ASSERT_TRUE(r) << c.expected;
        EXPECT_EQ(browser_arguments(*r), c.expected);
    }
}

TEST(BrowserArguments, OtherProxySchemesFailTheCreation) {
    for (const char* proxy : {"ftp://proxy.lan:21", "https://proxy.lan", "socks4://h:1"}) {
        manifest::WindowDefinition d;
        d.proxy_url = url(proxy);
        auto r = make_webview_record(d, app_manifest(), "/data", SchemeForm::HostSuffix);
        ASSERT_FALSE(r) << proxy;
        EXPECT_EQ(r.error().message, "Invalid proxy url") << proxy;
    }
}

TEST(EngineBackground, ForcesAlphaToClearOrOpaque) {
    struct Case {
        bool transparent;
        std::optional<manifest::Color> color;
        bool opaque_only;
        std::optional<manifest::Color> expected;
    };
    const manifest::Color red{200, 10, 20, 128};
    // Alpha 0 stays 0 and the half-transparent 128 of red becomes 255, with the colour channels
    // untouched. A transparent web view ignores its colour and gets all zeros. Without a colour
    // and without transparency there is no value to apply.
    const Case cases[] = {
        {false, std::nullopt, false, std::nullopt},
        {false, red, false, manifest::Color{200, 10, 20, 255}},
        {false, manifest::Color{1, 2, 3, 0}, false, manifest::Color{1, 2, 3, 0}},
        {false, manifest::Color{1, 2, 3, 255}, false, manifest::Color{1, 2, 3, 255}},
        {true, red, false, manifest::Color{0, 0, 0, 0}},
        {true, std::nullopt, false, manifest::Color{0, 0, 0, 0}},
        // Engines that cannot draw translucency: always opaque, and nothing for transparent.
        {false, manifest::Color{1, 2, 3, 0}, true, manifest::Color{1, 2, 3, 255}},
        {true, red, true, std::nullopt},
    };
    for (const Case& c : cases) {
        WebViewRecord r;
        r.transparent = c.transparent;
        r.background_color = c.color;
        EXPECT_EQ(engine_background(r, c.opaque_only), c.expected);
    }
}

TEST(EngineSettings, AreAppliedInOrderWithTheRecordsValues) {
    WebViewRecord r;
    auto names = [](const std::vector<EngineSetting>& settings) {
        std::vector<std::string_view> out;
        for (const auto& s : settings) out.push_back(s.name);
        return out;
    };
    // The comparison covers position, value and the third field, so a reordered list fails as well
    // as a changed one.
    const std::vector<EngineSetting> main_window = {
        {"IsStatusBarEnabled", false},
        {"AreDefaultContextMenusEnabled", true},
        {"IsZoomControlEnabled", false},
        {"AreDevToolsEnabled", false},
        {"IsScriptEnabled", true},
        {"IsGeneralAutofillEnabled", true, true},
        {"IsPinchZoomEnabled", false, true},
        {"IsSwipeNavigationEnabled", false, true},
        {"IsNonClientRegionSupportEnabled", true, true},
    };
    EXPECT_EQ(engine_settings(r), main_window);

    // The same record is changed and read again. The user agent and the accelerator key setting
    // were absent from the nine defaults; now they follow IsScriptEnabled and push the later
    // entries back by two, giving eleven.
    r.user_agent = "Agent/1";
    r.browser_accelerator_keys = false;
    r.zoom_hotkeys_enabled = true;
    r.javascript_disabled = true;
    const auto settings = engine_settings(r);
    EXPECT_EQ(names(settings),
              (std::vector<std::string_view>{"IsStatusBarEnabled", "AreDefaultContextMenusEnabled",
                                             "IsZoomControlEnabled", "AreDevToolsEnabled", "IsScriptEnabled",
                                             "UserAgent", "AreBrowserAcceleratorKeysEnabled",
                                             "IsGeneralAutofillEnabled", "IsPinchZoomEnabled",
                                             "IsSwipeNavigationEnabled", "IsNonClientRegionSupportEnabled"}));
    // The text is wrapped in std::string so that it selects the string alternative of the variant,
    // because a char pointer also converts to bool.
    EXPECT_EQ(settings[5], (EngineSetting{"UserAgent", std::string("Agent/1"), true}));
    // zoom_hotkeys_enabled drives two settings, the zoom control here at index 2 and pinch zoom at
    // index 8. javascript_disabled is inverted on its way into IsScriptEnabled at index 4.
    EXPECT_EQ(settings[2].value, (std::variant<bool, std::string>{true}));
    EXPECT_EQ(settings[4].value, (std::variant<bool, std::string>{false}));
    EXPECT_EQ(settings[8].value, (std::variant<bool, std::string>{true}));
}

TEST(MessageShim, DefinesAFrozenIpcOverTheEnginesChannel) {
    // Object.defineProperty without further flags makes window.ipc read-only and not configurable,
    // and the freeze does the same for postMessage, so a page script can replace neither.
    const std::string windows = message_shim_script();
    EXPECT_EQ(windows,
              "Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: s=> "
              "window.chrome.webview.postMessage(s) }) });");
    // The literals above have 79 and 43 characters. The fixed length still fails when script and
    // expected text are changed together.
    EXPECT_EQ(windows.size(), 122u);
}

TEST(MessageShim, RelaysThroughAPrivateWorldOnlyFromTheTopDocument) {
    // How the two behave is shown by the page script tests (tests/js) and the bridge e2e cases;
    // here only what must not be in them.
    const std::string shim = relayed_message_shim_script("velorin-ipc-1234");
    const std::string relay = message_relay_script("velorin-ipc-1234");
    // The page-side function carries neither the event name nor the handler.
    EXPECT_NE(shim.find("postMessage: s=> { send(toText(s)); }"), std::string::npos);
    EXPECT_EQ(shim.find("messageHandlers"), std::string::npos);
    // Nothing is called through a property the page can replace after the shim ran.
    EXPECT_EQ(shim.find(".call("), std::string::npos);
    EXPECT_EQ(shim.find("detail:"), std::string::npos);
    EXPECT_NE(shim.find("const name = \"velorin-ipc-1234\";"), std::string::npos);
    // Searching with rfind from position 0 tests for a prefix. The guard has to come first so that
    // a frame below the top document returns before any listener is added.
    EXPECT_EQ(relay.rfind("(function () { if (window !== window.top) return;", 0), 0u);
    EXPECT_NE(relay.find("window.webkit.messageHandlers.ipc"), std::string::npos);
    EXPECT_NE(relay.find("document.addEventListener(\"velorin-ipc-1234\""), std::string::npos);
}

TEST(MessageShim, RelayedMessagesCarryTheirDocumentsAddress) {
    struct Case {
        std::string_view posted;
        std::optional<RelayedMessage> expected;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8/a?b\n{\"cmd\":\"x\"}", RelayedMessage{"http://127.0.0.1:8/a?b", "{\"cmd\":\"x\"}"}},
        // Only the first line break ends the address; the text keeps its own.
        {"velorin://localhost/\nline 1\nline 2", RelayedMessage{"velorin://localhost/", "line 1\nline 2"}},
        {"about:blank\n", RelayedMessage{"about:blank", ""}},
        // Not from the relay: no address, or nothing to split.
        {"\n{}", std::nullopt},
        {"{\"cmd\":\"x\"}", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.posted));
        const auto got = parse_relayed_message(c.posted);
        // Comparing presence first makes it valid to dereference the expected value below whenever
        // a message was parsed.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->document_address, c.expected->document_address);
            EXPECT_EQ(got->text, c.expected->text);
        }
    }
}

// The wildcard after the dot matches any host that begins with the scheme name, the same rule by
// which claiming_scheme accepts an address.
TEST(SchemeFilters, AddressSchemesAsHosts) {
    EXPECT_EQ(scheme_request_filter("ipc", false), "http://ipc.*");
    EXPECT_EQ(scheme_request_filter("velorin", true), "https://velorin.*");
}

TEST(FirstNavigation, RewritesCustomSchemesForHostAddressedEngines) {
    WebViewRecord r;
    // Only the registered name matters here, so the handler is left empty. The unregistered
    // "other" in the table is not rewritten.
    r.custom_schemes.emplace("velorin", SchemeHandler{});
    struct Case {
        std::optional<std::string> start;
        SchemeForm form;
        bool https;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {std::nullopt, SchemeForm::HostSuffix, false, std::nullopt},
        {"https://app.example.com/x", SchemeForm::HostSuffix, false, "https://app.example.com/x"},
        {"velorin://localhost/a/b?q#f", SchemeForm::HostSuffix, false, "http://velorin.localhost/a/b?q#f"},
        {"velorin://localhost", SchemeForm::HostSuffix, true, "https://velorin.localhost/"},
        {"velorin:page", SchemeForm::HostSuffix, false, "http://velorin.localhost/page"},
        {"other://localhost/a", SchemeForm::HostSuffix, false, "other://localhost/a"},
        {"velorin://localhost/a", SchemeForm::SchemeHost, false, "velorin://localhost/a"},
    };
    // One record serves all rows, so each pass must overwrite both fields that the table varies.
    for (const Case& c : cases) {
        r.start_address = c.start;
        r.use_https_scheme = c.https;
        EXPECT_EQ(first_navigation_address(r, c.form), c.expected) << c.start.value_or("(none)");
    }
}

TEST(FirstNavigation, AnAddressWinsOverADocumentAndCarriesTheHeaders) {
    WebViewRecord r;
    EXPECT_EQ(first_navigation(r, SchemeForm::SchemeHost).kind, FirstNavigation::Kind::None);
    r.html = "<p>hi</p>";
    EXPECT_EQ(first_navigation(r, SchemeForm::SchemeHost),
              (FirstNavigation{FirstNavigation::Kind::Html, "<p>hi</p>", {}}));
    // The document set above is still in the record, which is what shows that the address takes
    // precedence over it.
    r.start_address = "https://app.example.com/";
    r.request_headers = {{"X-One", "1"}};
    EXPECT_EQ(first_navigation(r, SchemeForm::SchemeHost),
              (FirstNavigation{FirstNavigation::Kind::Address, "https://app.example.com/", {{"X-One", "1"}}}));
}

TEST(EngineEnvironment, CarriesTheArgumentsLanguageAndTheTargetVersion) {
    manifest::WindowDefinition d;
    auto r = make_webview_record(d, app_manifest(), "/data", SchemeForm::HostSuffix);
    ASSERT_TRUE(r);
    // The language and version are passed in by the caller and handed on as given; the arguments
    // come from the record.
    const EngineEnvironment env = engine_environment(*r, "de-CH", "144.0.3719.77");
    EXPECT_EQ(env.browser_arguments,
              "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
              "--autoplay-policy=no-user-gesture-required");
    EXPECT_EQ(env.language, "de-CH");
    EXPECT_EQ(env.target_version, "144.0.3719.77");
    EXPECT_EQ(env.scroll_bar_style, manifest::ScrollBarStyle::Default);
    EXPECT_FALSE(env.browser_extensions);
}

TEST(Language, ComesFromThePosixLocale) {
    // The tag is the part before the dot or at sign, with the underscore turned into a hyphen:
    // "de_CH.UTF-8@euro" is cut to "de_CH" and gives "de-CH". C and POSIX name no language, and
    // C.UTF-8 is recognised as C despite its encoding suffix.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"de_CH.UTF-8@euro", "de-CH"}, {"en_US.UTF-8", "en-US"}, {"fr", "fr"},
        {"C", std::nullopt},           {"POSIX", std::nullopt},  {"C.UTF-8", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [locale, tag] : cases) EXPECT_EQ(language_from_posix_locale(locale), tag) << locale;
}

// Pins the values a default definition produces, so a changed default in the manifest or a field
// lost on the way into the record shows up here.
TEST(WebViewRecord, MainWindowValues) {
    manifest::WindowDefinition d;  // the main window's definition uses the defaults
    auto r = make_webview_record(d, app_manifest(), "/data", SchemeForm::SchemeHost);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->visible);
    EXPECT_TRUE(r->focus);
    EXPECT_FALSE(r->transparent);
    EXPECT_FALSE(r->zoom_hotkeys_enabled);
    EXPECT_FALSE(r->swipe_navigation);
    EXPECT_FALSE(r->incognito);
    EXPECT_TRUE(r->autoplay_without_gesture);
    EXPECT_TRUE(r->general_autofill);
    EXPECT_FALSE(r->clipboard_read_grant);
    EXPECT_TRUE(r->default_context_menus);
    EXPECT_TRUE(r->browser_accelerator_keys);
    EXPECT_TRUE(r->drag_drop_takeover);
    EXPECT_FALSE(r->proxy);
    // The expected path is built with std::filesystem so that it uses the platform's own
    // separator.
    EXPECT_EQ(r->data_directory, (std::filesystem::path("/data") / "com.marrowby.velorin").string());
}

TEST(WebViewRecord, CarriesTheWebViewFieldsAndNeverDevtools) {
    manifest::WindowDefinition d;
    d.devtools = true;
    d.incognito = true;
    d.user_agent = "UA";
    d.javascript_disabled = true;
    auto r = make_webview_record(d, app_manifest(), "/data", SchemeForm::SchemeHost);
    ASSERT_TRUE(r);
    // The definition asks for devtools, yet the record keeps them off, while the other three
    // fields set above are carried over.
    EXPECT_FALSE(r->devtools);
    EXPECT_TRUE(r->incognito);
    EXPECT_EQ(r->user_agent, "UA");
    EXPECT_TRUE(r->javascript_disabled);
    // No address was set in the definition, so this is the default window URL resolved for a
    // scheme-addressed engine.
    EXPECT_EQ(r->start_address, "velorin://localhost/");
}

}  // namespace
}  // namespace velorin::webhost
