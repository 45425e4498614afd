// How the host puts the page scripts together for a web view. What the scripts do in a page is
// checked by the Node.js tests in tests/js.
#include "bridge/page_scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/invoke_key.h"
#include "bridge/names.h"

namespace velorin::bridge {
namespace {

// Counts overlapping matches too, as each search starts one character past the start of the last
// hit: "aa" is found twice in "aaa".
std::size_t count(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }
bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

// Adds the quotes but escapes nothing, so it suits only names that need no escaping; the label
// test writes its literals out by hand.
std::string as_literal(std::string_view name) { return "\"" + std::string(name) + "\""; }

class PageScriptsTest : public ::testing::Test {
protected:
    // Settings not set here keep their defaults. The key is drawn once per fixture, so two calls
    // in one test give the same key and their renderings can be compared.
    PageScriptSettings settings(std::string os = "linux") {
        PageScriptSettings s;
        s.invoke_key = m_key;
        s.os_name = std::move(os);
        return s;
    }
    // A key as the program draws it.
    std::string m_key = *generate_invoke_key();
};

TEST_F(PageScriptsTest, ComeInTheirOrderAndForm) {
    const std::vector<std::string> extra = {"window.extraOne = 1;", "", "window.extraTwo = 2;"};
    const auto scripts = page_init_scripts(settings(), "main", "main", extra);
    // Six scripts are fixed: bootstrap, transport, labels, core bundle, path and event. Two of the
    // three extra ones are not empty, which makes 8. The checks below go by these positions.
    ASSERT_EQ(scripts.size(), 8u) << "the empty extra script is left out";
    for (const auto& script : scripts)
        EXPECT_TRUE(script.main_frame_only);

    const std::string& bootstrap = scripts[0].text;
    EXPECT_NE(bootstrap.find(as_literal(kShellFlag)), std::string::npos);
    EXPECT_NE(bootstrap.find("'plugins'"), std::string::npos);
    EXPECT_NE(scripts[1].text.find("'postMessage'"), std::string::npos);
    EXPECT_NE(scripts[2].text.find("currentWebview"), std::string::npos);

    // The core bundle: one function, its parts in order.
    const std::string& bundle = scripts[3].text;
    EXPECT_TRUE(starts_with(bundle, "(function () {\n")) << bundle.substr(0, 40);
    EXPECT_TRUE(ends_with(bundle, "})();\n"));
    // One piece of text from each part of the bundle, listed in the order the parts should have;
    // rising offsets then show that order.
    const std::size_t parts[] = {
        bundle.find(as_literal(kPatternDescriptor)),
        bundle.find("'ipc'"),
        bundle.find("convertFileSrc,"),
        bundle.find(as_literal(kListenersFunction)),
    };
    for (std::size_t i = 0; i < std::size(parts); ++i) {
        // Must come before the comparison: npos is the largest size_t, so a part not found would
        // pass as standing after the one before it.
        ASSERT_NE(parts[i], std::string::npos) << "part " << i;
        if (i) {
            EXPECT_LT(parts[i - 1], parts[i]) << "part " << i;
        }
    }

    // The module scripts, each in a function of its own: path, then event.
    for (std::size_t i : {4u, 5u}) {
        EXPECT_TRUE(starts_with(scripts[i].text, "(function () { ")) << i;
        EXPECT_TRUE(ends_with(scripts[i].text, " })();")) << i;
    }
    EXPECT_NE(scripts[4].text.find("'path'"), std::string::npos);
    EXPECT_NE(scripts[5].text.find(as_literal(kEventSupportObject)), std::string::npos);

    // The window's own scripts last, as they are.
    EXPECT_EQ(scripts[6].text, "window.extraOne = 1;");
    EXPECT_EQ(scripts[7].text, "window.extraTwo = 2;");

    // Every name and value is filled in.
    for (const auto& script : scripts) {
        EXPECT_EQ(script.text.find("BRIDGE_NAMES"), std::string::npos);
        EXPECT_EQ(script.text.find("RUN_VALUES"), std::string::npos);
    }
}

TEST_F(PageScriptsTest, InvokeKeyIsOnlyInTheTransport) {
    const auto scripts = page_init_scripts(settings("windows"), "main", "main");
    ASSERT_EQ(scripts.size(), 6u);
    // Exactly one occurrence in script 1 and none in the other five.
    for (std::size_t i = 0; i < scripts.size(); ++i)
        EXPECT_EQ(count(scripts[i].text, m_key), i == 1 ? 1u : 0u) << "script " << i;
    EXPECT_NE(scripts[1].text.find("const invokeKey = " + as_literal(m_key) + ";"), std::string::npos);
}

TEST_F(PageScriptsTest, LabelsAreWrittenAsStringLiterals) {
    struct Case {
        std::string label;
        std::string literal;
    };
    // The label ends up inside JavaScript source, so quotes, backslashes and control characters
    // must be escaped, while the slash in </script> stays as it is. The byte 0xff is not valid
    // UTF-8 and becomes U+FFFD, written EF BF BD, instead of making the rendering fail.
    const Case cases[] = {
        {"main", R"("main")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"line\nbreak</script>", R"("line\nbreak</script>")"},
        {"\x01tab\t", R"("\u0001tab\t")"},
        {"bad\xff", "\"bad\xef\xbf\xbd\""},
        {"", R"("")"},
    };
    for (const Case& c : cases) {
        // The web view's label stays "view" in each case, which shows that the two labels are not
        // mixed up.
        const auto scripts = page_init_scripts(settings(), c.label, "view");
        const std::string& metadata = scripts[2].text;
        EXPECT_NE(metadata.find("currentWindow: { label: " + c.literal + " }"), std::string::npos)
            << metadata;
        EXPECT_NE(metadata.find(R"(currentWebview: { label: "view" })"), std::string::npos);
    }
}

TEST_F(PageScriptsTest, RunSettingsReachTheScripts) {
    PageScriptSettings windows = settings("windows");
    windows.use_https_scheme = true;
    windows.freeze_prototype = true;
    const auto on = page_init_scripts(windows, "main", "main");
    // Freezing is the first statement in the bundle, so the prototype is fixed before the rest of
    // the bundle runs.
    EXPECT_TRUE(starts_with(on[3].text, "(function () {\nObject.freeze(Object.prototype);\n"));
    EXPECT_NE(on[3].text.find(R"(const osName = "windows";)"), std::string::npos);
    EXPECT_NE(on[3].text.find("const useHttpsScheme = true;"), std::string::npos);
    EXPECT_NE(on[3].text.find(R"(pattern: "brownfield")"), std::string::npos);
    EXPECT_NE(on[1].text.find(R"(const osName = "windows";)"), std::string::npos);

    // With both switches left at their defaults, nothing is frozen and the https scheme is off.
    const auto off = page_init_scripts(settings("linux"), "main", "main");
    for (const auto& script : off)
        EXPECT_EQ(script.text.find("Object.freeze(Object.prototype)"), std::string::npos);
    EXPECT_NE(off[3].text.find(R"(const osName = "linux";)"), std::string::npos);
    EXPECT_NE(off[3].text.find("const useHttpsScheme = false;"), std::string::npos);
}

TEST_F(PageScriptsTest, OneRenderingServesEveryWebView) {
    const PageScripts scripts(settings());
    const auto first = scripts.for_webview("main", "main");
    const auto second = scripts.for_webview("other", "other-view");
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        // Only script 2 carries the labels, so it is the one that must differ; the others are the
        // same text for both web views.
        if (i == 2)
            EXPECT_NE(first[i].text, second[i].text);
        else
            EXPECT_EQ(first[i].text, second[i].text) << "script " << i;
    }
    // The free function and the class must agree, which needs the same key in both settings.
    const auto once = page_init_scripts(settings(), "other", "other-view");
    for (std::size_t i = 0; i < once.size(); ++i)
        EXPECT_EQ(once[i].text, second[i].text) << "script " << i;
}

}  // namespace
}  // namespace velorin::bridge
