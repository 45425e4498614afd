/*
 * Checks the window definition's own rules without any JSON: which labels are allowed, how a URL
 * text is sorted into its three kinds, and what a default WindowDefinition holds. It also checks
 * that make_icon compares the pixel buffer with the given size. The tests are independent of one
 * another.
 */
#include "manifest/window_definition.h"

#include <gtest/gtest.h>

#include "manifest/icon.h"

namespace velorin::manifest {
namespace {

TEST(WindowLabel, AcceptsTheAllowedCharacters) {
    // The empty label passes, as it holds no forbidden character.
    for (const char* label : {"main", "Main-2", "a/b:c_d", "", "0"}) EXPECT_TRUE(validate_window_label(label)) << label;
}

TEST(WindowLabel, RefusesAnythingElseWithTheFixedText) {
    // The umlaut shows that only ASCII letters count as alphanumeric.
    for (const char* label : {"with space", "dot.ted", "semi;", "tab\t", "ümlaut", "a\\b"}) {
        auto r = validate_window_label(label);
        ASSERT_FALSE(r) << label;
        EXPECT_EQ(r.error().message,
                  "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.");
    }
    EXPECT_EQ(duplicate_label_message("main"), "a window with label `main` already exists");
}

TEST(WindowUrl, ClassifiesTheThreeKinds) {
    EXPECT_TRUE(std::holds_alternative<ExternalUrl>(classify_window_url("https://a.example/")));
    EXPECT_TRUE(std::holds_alternative<ExternalUrl>(classify_window_url("HTTP://a.example")));
    EXPECT_TRUE(std::holds_alternative<CustomSchemeUrl>(classify_window_url("velorin://localhost/")));
    EXPECT_TRUE(std::holds_alternative<AppPath>(classify_window_url("index.html")));
    // Text that does not parse as a URL is no error but an application path.
    EXPECT_TRUE(std::holds_alternative<AppPath>(classify_window_url("not a url")));
    EXPECT_EQ(window_url_text(classify_window_url("HTTP://A.example")), "http://a.example/");
}

TEST(WindowDefinition, DefaultsAreThoseOfAPlainWindow) {
    WindowDefinition d;
    EXPECT_EQ(d.label, "main");
    EXPECT_TRUE(d.create);
    // std::get throws if the default URL is of another kind, which fails the test.
    EXPECT_EQ(std::get<AppPath>(d.url).path, "index.html");
    EXPECT_EQ(d.width, 800);
    EXPECT_EQ(d.height, 600);
    const WindowFlags& f = d.flags;
    EXPECT_TRUE(f.resizable && f.maximizable && f.minimizable && f.closable && f.decorations);
    EXPECT_TRUE(f.visible && f.focus && f.focusable && f.shadow && d.drag_drop_enabled);
    EXPECT_FALSE(d.center || f.transparent || f.always_on_top);
    EXPECT_FALSE(d.incognito || d.zoom_hotkeys_enabled);
    // These are optionals, so the check is that they are unset; a stored 0 or false would fail it.
    EXPECT_FALSE(d.x || d.y || d.min_width || d.max_width || d.theme || d.devtools);
    EXPECT_TRUE(d.allow_link_preview && d.general_autofill_enabled);
    EXPECT_EQ(d.scroll_bar_style, ScrollBarStyle::Default);
    EXPECT_EQ(d.title_bar_style, TitleBarStyle::Visible);
}

TEST(Icon, RefusesABufferThatDoesNotMatchItsSize) {
    std::vector<std::uint8_t> pixels(32 * 32 * 4);
    EXPECT_TRUE(make_icon(pixels, 32, 32));
    // 32 * 32 * 4 is 4096 bytes, so this is one byte short.
    auto bad = make_icon(std::span(pixels).first(4095), 32, 32);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, ErrorKind::InvalidInput);
    EXPECT_NE(bad.error().message.find("invalid icon"), std::string::npos);
    // A buffer that is too long is refused as well: 16 * 16 * 4 needs just 1024 bytes.
    EXPECT_FALSE(make_icon(pixels, 16, 16));
}

}  // namespace
}  // namespace velorin::manifest
