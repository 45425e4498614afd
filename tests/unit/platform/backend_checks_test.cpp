// The checks the seam's public methods make once, for every backend: a window number that names
// no live window never reaches a backend hook, and menu pictures reach it only when usable.
#include "platform/platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/fake_backend.h"

namespace velorin::platform {
namespace {

using testing::FakeBackend;

struct NullSink final : EventSink {
    void on_window_event(WindowId, const WindowEvent&) override {}
    void on_posted_task(const std::function<void()>& task) override { task(); }
    void on_quit() override {}
};

struct Fixture {
    NullSink sink;
    FakeBackend backend{sink};
    Fixture() { EXPECT_TRUE(backend.create_window(1, NativeWindowSpec{})); }
};

TEST(BackendWindowLookup, AnUnknownWindowFailsWithOneTextBeforeAnyHook) {
    struct Case {
        const char* name;
        std::function<Result<void>(Backend&, WindowId)> call;
    };
    const Case cases[] = {
        {"create_webview", [](Backend& b, WindowId id) { return b.create_webview(id, {}); }},
        {"toggle_maximize", [](Backend& b, WindowId id) { return b.toggle_maximize(id); }},
        {"set_window_menu",
         [](Backend& b, WindowId id) { return b.set_window_menu(id, {}, [](std::uint32_t) {}); }},
        {"popup_menu",
         [](Backend& b, WindowId id) {
             return b.popup_menu(id, {}, std::nullopt, [](std::uint32_t) {});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const std::size_t logged = f.backend.log.size();
        const Result<void> missing = c.call(f.backend, 7);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error(), (Error{ErrorKind::NotFound, "window not found"}));
        EXPECT_EQ(f.backend.log.size(), logged);  // no hook ran
        // A window that is gone counts as unknown too.
        f.backend.destroy_window(1);
        const std::size_t after_destroy = f.backend.log.size();
        EXPECT_EQ(c.call(f.backend, 1).error().message, "window not found");
        EXPECT_EQ(f.backend.log.size(), after_destroy);
        EXPECT_TRUE(f.backend.window_menus.empty() && f.backend.popups.empty());
    }
}

TEST(BackendWindowLookup, QueriesOfAnUnknownWindowAnswerNothing) {
    Fixture f;
    f.backend.states[7] = WindowState{};  // a hook that did not check would answer this
    EXPECT_FALSE(f.backend.window_state(7));
    EXPECT_FALSE(f.backend.webview_bounds(7));
    f.backend.webviews[7] = {};
    f.backend.evaluate_script(7, "1");
    EXPECT_TRUE(f.backend.evaluated.empty());

    EXPECT_TRUE(f.backend.window_state(1));
}

MenuIcon icon(std::size_t bytes, std::uint32_t width, std::uint32_t height) {
    return {std::make_shared<const std::vector<std::uint8_t>>(bytes, 0xff), width, height};
}

TEST(BackendMenuIcons, OnlyUsablePicturesReachTheBackend) {
    struct Case {
        const char* name;
        MenuIcon icon;
        bool usable;
    };
    const Case cases[] = {
        {"whole", icon(2 * 3 * 4, 2, 3), true},
        {"short by a byte", icon(2 * 3 * 4 - 1, 2, 3), false},
        {"too long", icon(2 * 3 * 4 + 4, 2, 3), false},
        {"no pixels", MenuIcon{nullptr, 1, 1}, false},
        {"no width", icon(0, 0, 3), false},
        {"no height", icon(0, 2, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(usable_menu_icon(c.icon), c.usable);

        // The picture sits in a submenu, beside a good one, so that the whole tree is looked at.
        NativeMenuItem inner;
        inner.text = "inner";
        inner.icon = c.icon;
        NativeMenuItem good;
        good.text = "good";
        good.icon = icon(4, 1, 1);
        NativeMenuItem sub;
        sub.kind = NativeMenuItem::Kind::Submenu;
        sub.items = {good, inner};
        const NativeMenu menu{{sub}};

        Fixture f;
        ASSERT_TRUE(f.backend.set_window_menu(1, menu, [](std::uint32_t) {}));
        ASSERT_TRUE(f.backend.popup_menu(1, menu, std::nullopt, [](std::uint32_t) {}));
        for (const NativeMenu* shown : {&f.backend.window_menus.at(1).menu, &f.backend.popups.at(0).menu}) {
            const auto& items = shown->items.at(0).items;
            ASSERT_EQ(items.size(), 2u);
            EXPECT_TRUE(items[0].icon);
            EXPECT_EQ(items[1].icon.has_value(), c.usable);
            EXPECT_EQ(items[1].text, "inner");  // the item stays, only its picture goes
        }
    }
}

}  // namespace
}  // namespace velorin::platform
