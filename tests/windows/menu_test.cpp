// Window menus of the Windows backend against the real window system (Wine in an X server).
#include "platform/win32/menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "shell/placement.h"

namespace velorin::platform::win32 {
namespace {

// Checks window menus with a real window: what the system then holds as the menu, and which
// commands come back. The Win32MenuTest fixture opens a backend with one window under id 1. Its
// tests build trees of NativeMenuItem, install them with set_window_menu, then read the HMENU back
// or send command and key messages. A pick comes back as a posted task, which this sink runs as
// soon as it is handed over, so a test has to pump the loop before it looks at the result. The
// accelerator table test needs no window and calls accelerator_entry directly.
class PostingSink final : public EventSink {
  public:
    void on_window_event(WindowId, const platform::WindowEvent&) override {}
    void on_posted_task(const std::function<void()>& task) override { task(); }
    void on_quit() override {}
};

// Reads the text by position, since separators and submenus have no command id of their own to
// look up. The buffer holds 127 characters and the terminator; a longer text would come back cut.
std::wstring item_text(HMENU menu, UINT position) {
    wchar_t text[128] = {};
    GetMenuStringW(menu, position, text, 128, MF_BYPOSITION);
    return text;
}

// A command of 0 is what submenus and predefined items get here; the tests give commands of their
// own to the items whose picks they expect to see.
NativeMenuItem item(NativeMenuItem::Kind kind, std::string text, std::uint32_t command = 0) {
    NativeMenuItem i;
    i.kind = kind;
    i.text = std::move(text);
    i.command = command;
    return i;
}

NativeMenuItem predefined(PredefinedMenuItem which, std::string text = "") {
    NativeMenuItem i = item(NativeMenuItem::Kind::Predefined, std::move(text));
    i.predefined = which;
    return i;
}

class Win32MenuTest : public ::testing::Test {
  protected:
    // Runs before each test, so every test has a fresh backend and window and no menu left from
    // another one. The ASSERTs stop the set-up when the window system is not there.
    void SetUp() override {
        backend = std::make_unique<Win32Backend>(sink);
        ASSERT_TRUE(backend->open());
        NativeWindowSpec spec;
        spec.title = "menus";
        spec.placement.inner = {400, 300};
        spec.placement.position = platform::PhysicalPosition{100, 100};
        ASSERT_TRUE(backend->create_window(1, spec));
        hwnd = backend->native_window(1);
        ASSERT_TRUE(hwnd);
    }

    // Runs what the queue holds until `done`, for at most a few seconds.
    template <class Predicate>
    bool pump_until(Predicate done) {
        // A steady clock, so a change of the system time can neither stretch nor cut the five
        // seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // The message is only peeked at and left in the queue for the backend to take.
            // Entering wait_and_dispatch only when something is queued keeps an empty queue from
            // holding the loop past its deadline.
            MSG peeked;
            if (PeekMessageW(&peeked, nullptr, 0, 0, PM_NOREMOVE))
                backend->wait_and_dispatch();
            else
                Sleep(5);
        }
        return true;
    }

    // Declared before the backend, which is constructed with it: members are destroyed in reverse
    // order, so the sink outlives the backend.
    PostingSink sink;
    std::unique_ptr<Win32Backend> backend;
    HWND hwnd = nullptr;
};

TEST_F(Win32MenuTest, WindowMenuShowsTheItemsAndReportsPicks) {
    using Kind = NativeMenuItem::Kind;
    NativeMenuItem open = item(Kind::Normal, "&Open", 7);
    open.accelerator = MenuAccelerator{.control = true, .key = "O"};
    NativeMenuItem off = item(Kind::Normal, "Off", 8);
    off.enabled = false;
    NativeMenuItem wrap = item(Kind::Check, "Wrap", 9);
    wrap.checked = true;
    NativeMenuItem file = item(Kind::Submenu, "&File");
    file.items = {open, off, predefined(PredefinedMenuItem::Separator), wrap,
                  // macOS only: not shown here
                  predefined(PredefinedMenuItem::Hide, "Hide"),
                  predefined(PredefinedMenuItem::Copy, "Copy")};
    std::vector<std::uint32_t> picked;
    // The callback holds a reference to `picked`, so the vector has to outlive the menu. The later
    // call that installs an empty menu with a null callback replaces it.
    ASSERT_TRUE(backend->set_window_menu(1, NativeMenu{{file}},
                                         [&](std::uint32_t c) { picked.push_back(c); }));

    HMENU bar = GetMenu(hwnd);
    ASSERT_TRUE(bar);
    ASSERT_EQ(GetMenuItemCount(bar), 1);
    EXPECT_EQ(item_text(bar, 0), L"&File");
    HMENU sub = GetSubMenu(bar, 0);
    ASSERT_TRUE(sub);
    // Six items went in and Hide is left out, so five remain: Open 0, Off 1, the separator 2, Wrap
    // 3, Copy 4. The positions used below depend on this.
    ASSERT_EQ(GetMenuItemCount(sub), 5);
    // The shortcut is part of the item's text, set off by a tab, which Windows draws in a
    // right-hand column.
    EXPECT_EQ(item_text(sub, 0), L"&Open\tCtrl+O");
    EXPECT_TRUE(GetMenuState(sub, 1, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_TRUE(GetMenuState(sub, 2, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_TRUE(GetMenuState(sub, 3, MF_BYPOSITION) & MF_CHECKED);
    EXPECT_EQ(item_text(sub, 4), L"Copy");

    // A pick reaches the core later, through the loop.
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(GetMenuItemID(sub, 3), 0), 0);
    // SendMessageW returns only after the window procedure has handled the command, so an empty
    // list here proves that the callback was not called from inside it.
    EXPECT_TRUE(picked.empty());
    ASSERT_TRUE(pump_until([&] { return !picked.empty(); }));
    EXPECT_EQ(picked, std::vector<std::uint32_t>{9});
    // The system's own action reports nothing.
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(GetMenuItemID(sub, 4), 0), 0);
    bool marker = false;  // posted after anything the pick would have posted
    backend->post_to_main([&] { marker = true; });
    ASSERT_TRUE(pump_until([&] { return marker; }));
    EXPECT_EQ(picked.size(), 1u);

    // A menu without items takes the bar away.
    ASSERT_TRUE(backend->set_window_menu(1, NativeMenu{}, nullptr));
    EXPECT_FALSE(GetMenu(hwnd));
    EXPECT_EQ(backend->set_window_menu(2, NativeMenu{{open}}, nullptr).error().message,
              "window not found");
}

TEST(Win32MenuAccelerators, MapTheShortcutOntoTheAcceleratorTable) {
    struct Case {
        MenuAccelerator accelerator;
        std::optional<std::pair<BYTE, WORD>> expected;  // flags, virtual key
    };
    const Case cases[] = {
        {{.control = true, .key = "O"}, std::pair<BYTE, WORD>{FVIRTKEY | FCONTROL, 'O'}},
        {{.shift = true, .alt = true, .key = "F5"}, std::pair<BYTE, WORD>{FVIRTKEY | FSHIFT | FALT, VK_F5}},
        {{.control = true, .key = "F24"}, std::pair<BYTE, WORD>{FVIRTKEY | FCONTROL, VK_F24}},
        {{.control = true, .key = "="}, std::pair<BYTE, WORD>{FVIRTKEY | FCONTROL, VK_OEM_PLUS}},
        {{.key = "PageDown"}, std::pair<BYTE, WORD>{FVIRTKEY, VK_NEXT}},
        {{.control = true, .key = "7"}, std::pair<BYTE, WORD>{FVIRTKEY | FCONTROL, '7'}},
        {{.key = "\\"}, std::pair<BYTE, WORD>{FVIRTKEY, VK_OEM_5}},
        // No flag for the Windows key, and keys the table cannot name.
        {{.super = true, .key = "K"}, std::nullopt},
        {{.key = "F25"}, std::nullopt},
        {{.key = "F05"}, std::nullopt},
        {{.key = "\xC3\xA9"}, std::nullopt},
        {{.key = "a"}, std::nullopt},
    };
    for (const Case& c : cases) {
        // 42 is an arbitrary command that has to come back unchanged in the entry's cmd field.
        const std::optional<ACCEL> entry = accelerator_entry(c.accelerator, 42);
        // Compared before the entry is opened: a case that expects nothing must yield nothing, and
        // the `continue` then skips the field checks for it.
        ASSERT_EQ(entry.has_value(), c.expected.has_value()) << c.accelerator.key;
        if (!entry)
            continue;
        EXPECT_EQ(entry->fVirt, c.expected->first) << c.accelerator.key;
        EXPECT_EQ(entry->key, c.expected->second) << c.accelerator.key;
        EXPECT_EQ(entry->cmd, 42) << c.accelerator.key;
    }
}

TEST_F(Win32MenuTest, AShortcutOfTheMenuBarPicksItsItem) {
    using Kind = NativeMenuItem::Kind;
    // A shortcut without modifiers, so that the test does not depend on the keyboard's state;
    // the modifier flags are the table test's.
    NativeMenuItem refresh = item(Kind::Normal, "&Refresh", 7);
    refresh.accelerator = MenuAccelerator{.key = "F5"};
    NativeMenuItem view = item(Kind::Submenu, "&View");
    view.items = {refresh};
    std::vector<std::uint32_t> picked;
    ASSERT_TRUE(backend->set_window_menu(1, NativeMenu{{view}},
                                         [&](std::uint32_t c) { picked.push_back(c); }));
    // Posted rather than sent, because accelerators are translated by the message loop, which a
    // sent message bypasses. The low word of the last argument is a repeat count of 1, and bits 16
    // to 23 carry the scan code, 0x3f.
    ASSERT_TRUE(PostMessageW(hwnd, WM_KEYDOWN, VK_F5, 0x003f0001));
    ASSERT_TRUE(pump_until([&] { return !picked.empty(); }));
    EXPECT_EQ(picked, std::vector<std::uint32_t>{7});

    // Without the menu bar the key is an ordinary key again.
    ASSERT_TRUE(backend->set_window_menu(1, NativeMenu{}, nullptr));
    ASSERT_TRUE(PostMessageW(hwnd, WM_KEYDOWN, VK_F5, 0x003f0001));
    bool marker = false;
    backend->post_to_main([&] { marker = true; });
    ASSERT_TRUE(pump_until([&] { return marker; }));
    // The key message was queued before the marker, so once the marker has run the count is final:
    // still the one pick from the first press.
    EXPECT_EQ(picked.size(), 1u);
}

}  // namespace
}  // namespace velorin::platform::win32
