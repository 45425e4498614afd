/*
 * Builds native menus from the core's item lists and carries a pick back as an action.
 * append_items walks the list depth first, giving each pickable item a command id that is its
 * position in WindowMenu::actions plus kFirstMenuId; menu bar and pop-up both rely on that mapping
 * to find the action again. A bar's record stays with the window and serves WM_COMMAND and the
 * accelerator table, while a pop-up's record lives for one call. Either way run_action performs
 * system actions at once and posts commands for later.
 */
#include "platform/win32/menu.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <string>

#include "base/utf16.h"

namespace velorin::platform::win32 {

namespace {

std::string os_error(const char* call) {
    return std::string(call) + " failed (os error " + std::to_string(GetLastError()) + ")";
}

// "Ctrl+Shift+K", shown after a tab at the right of the item.
std::string accelerator_text(const MenuAccelerator& a) {
    std::string text;
    if (a.control)
        text += "Ctrl+";
    if (a.alt)
        text += "Alt+";
    if (a.shift)
        text += "Shift+";
    if (a.super)
        text += "Win+";
    // Only the label is shortened; virtual_key matches the long names.
    if (a.key == "Escape")
        return text + "Esc";
    if (a.key == "Delete")
        return text + "Del";
    if (a.key == "Insert")
        return text + "Ins";
    if (a.key == "PageUp")
        return text + "PgUp";
    if (a.key == "PageDown")
        return text + "PgDn";
    return text + a.key;
}

// Letters and digits have virtual-key codes equal to their upper-case ASCII codes, so a lower-case
// letter is not matched and gives nothing. Unknown names give nothing too, and accelerator_entry
// then leaves the shortcut unbound.
std::optional<WORD> virtual_key(const std::string& key) {
    if (key.size() == 1) {
        const char c = key[0];
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return static_cast<WORD>(c);
        switch (c) {
            case '+':
            case '=':
                return VK_OEM_PLUS;
            case '-':
                return VK_OEM_MINUS;
            case ',':
                return VK_OEM_COMMA;
            case '.':
                return VK_OEM_PERIOD;
            case '/':
                return VK_OEM_2;
            case '`':
                return VK_OEM_3;
            case ';':
                return VK_OEM_1;
            case '[':
                return VK_OEM_4;
            case '\\':
                return VK_OEM_5;
            case ']':
                return VK_OEM_6;
            case '\'':
                return VK_OEM_7;
            default:
                return std::nullopt;
        }
    }
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
        const int n = std::atoi(key.c_str() + 1);
        // Comparing the number written back rejects odd spellings: "F05" parses as 5, but "5" is
        // not "05". "F12" gives VK_F1 + 11.
        if (n >= 1 && n <= 24 && std::to_string(n) == key.substr(1))
            return static_cast<WORD>(VK_F1 + n - 1);
        return std::nullopt;
    }
    static constexpr std::pair<const char*, WORD> kNamed[] = {
        {"Space", VK_SPACE},    {"Tab", VK_TAB},       {"Enter", VK_RETURN},  {"Escape", VK_ESCAPE},
        {"Backspace", VK_BACK}, {"Delete", VK_DELETE}, {"Insert", VK_INSERT}, {"Home", VK_HOME},
        {"End", VK_END},        {"PageUp", VK_PRIOR},  {"PageDown", VK_NEXT}, {"Up", VK_UP},
        {"Down", VK_DOWN},      {"Left", VK_LEFT},     {"Right", VK_RIGHT},
    };
    for (const auto& [name, vk] : kNamed)
        if (key == name)
            return vk;
    return std::nullopt;
}

// The picture as a 32-bit premultiplied bitmap of the menu's check-mark size, nearest-pixel
// scaled: what a menu item shows beside its text.
HBITMAP menu_bitmap(const MenuIcon& icon) {
    // At least 1, since the side is a divisor below and GetSystemMetrics returns 0 on failure.
    const int side = std::max(1, GetSystemMetrics(SM_CXSMICON));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = side;
    info.bmiHeader.biHeight = -side;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits)
        return bitmap;
    auto* out = static_cast<std::uint8_t*>(bits);
    const std::uint8_t* in = icon.rgba->data();
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x, out += 4) {
            // Scales by integer division, rounding down: with side 16 and a picture 32 pixels
            // wide, x = 5 reads column 10. As x is below side, sx stays below the width; rgba must
            // hold width * height * 4 bytes.
            const std::size_t sx = std::size_t(x) * icon.width / side;
            const std::size_t sy = std::size_t(y) * icon.height / side;
            const std::uint8_t* p = in + (sy * icon.width + sx) * 4;
            const unsigned alpha = p[3];
            // Swaps to blue, green, red and multiplies by alpha: a red of 200 at alpha 128 becomes
            // 200 * 128 / 255 = 100.
            out[0] = static_cast<std::uint8_t>(p[2] * alpha / 255);
            out[1] = static_cast<std::uint8_t>(p[1] * alpha / 255);
            out[2] = static_cast<std::uint8_t>(p[0] * alpha / 255);
            out[3] = static_cast<std::uint8_t>(alpha);
        }
    return bitmap;
}

// Fills one menu level and calls itself for submenus with the same record, so ids run on across
// levels: a submenu with two commands followed by a plain item gives ids 1, 2 and 3. Separators,
// hidden roles and the submenu entries themselves take no id.
void append_items(HMENU menu, const std::vector<NativeMenuItem>& items, WindowMenu& built) {
    using Kind = NativeMenuItem::Kind;
    for (const NativeMenuItem& item : items) {
        const UINT grayed = item.enabled ? 0 : MF_GRAYED;
        // This backend offers no full-screen toggle for a live window.
        const PredefinedRole role = item.kind == Kind::Predefined
                                        ? predefined_role(item.predefined, /*full_screen_toggle=*/false)
                                        : PredefinedRole::Reported;
        if (role == PredefinedRole::Separator) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        if (role == PredefinedRole::Hidden)
            continue;
        // Windows marks mnemonics with '&', as pages do.
        std::string text = item.text;
        if (item.kind == Kind::Submenu) {
            HMENU submenu = CreatePopupMenu();
            append_items(submenu, item.items, built);
            // Once attached, the submenu is destroyed along with its parent, so its handle is not
            // kept.
            AppendMenuW(menu, MF_POPUP | grayed, reinterpret_cast<UINT_PTR>(submenu),
                        base::utf8_to_utf16(text).c_str());
            continue;
        }
        const std::size_t index = built.actions.size();
        if (index + kFirstMenuId > 0xffff)
            return;  // command ids are 16 bits; a menu this long shows what fits
        const auto id = static_cast<UINT>(index + kFirstMenuId);
        MenuAction action;
        if (role == PredefinedRole::SystemAction)
            action.system = item.predefined;
        else
            action.command = item.command;
        // Pushed exactly once per id handed out; skipping or reordering this would shift the
        // action of every later item.
        built.actions.push_back(action);
        if (item.accelerator) {
            text += "\t" + accelerator_text(*item.accelerator);
            // The label shows the shortcut even when no table entry can be made for it, as with
            // the Windows key.
            if (auto entry = accelerator_entry(*item.accelerator, static_cast<WORD>(id)))
                built.accelerators.push_back(*entry);
        }
        const UINT checked = item.kind == Kind::Check && item.checked ? MF_CHECKED : 0;
        AppendMenuW(menu, MF_STRING | grayed | checked, id, base::utf8_to_utf16(text).c_str());
        if (item.icon)
            if (HBITMAP bitmap = menu_bitmap(*item.icon)) {
                // Destroying a menu does not free its item bitmaps, so the record takes ownership
                // of this one.
                built.bitmaps.emplace_back(bitmap);
                MENUITEMINFOW info{};
                info.cbSize = sizeof(info);
                info.fMask = MIIM_BITMAP;
                info.hbmpItem = bitmap;
                SetMenuItemInfoW(menu, id, FALSE, &info);
            }
    }
}

// The edit commands go to the control with the keyboard focus, as the system's own menus do.
void perform(HWND hwnd, PredefinedMenuItem item) {
    HWND focus = GetFocus();
    switch (item) {
        case PredefinedMenuItem::Copy:
            SendMessageW(focus, WM_COPY, 0, 0);
            break;
        case PredefinedMenuItem::Cut:
            SendMessageW(focus, WM_CUT, 0, 0);
            break;
        case PredefinedMenuItem::Paste:
            SendMessageW(focus, WM_PASTE, 0, 0);
            break;
        case PredefinedMenuItem::SelectAll:
            SendMessageW(focus, EM_SETSEL, 0, -1);
            break;
        case PredefinedMenuItem::Undo:
            SendMessageW(focus, WM_UNDO, 0, 0);
            break;
        case PredefinedMenuItem::Redo:
            SendMessageW(focus, WM_USER + 84 /* EM_REDO */, 0, 0);
            break;
        case PredefinedMenuItem::Minimize:
            ShowWindow(hwnd, SW_MINIMIZE);
            break;
        case PredefinedMenuItem::Maximize:
            ShowWindow(hwnd, IsZoomed(hwnd) ? SW_RESTORE : SW_MAXIMIZE);
            break;
        default:
            break;
    }
}

// Picks reach the core through a posted task: the menu has closed by then, and the core may
// replace this very menu.
void run_action(Backend& backend, HWND hwnd, const MenuAction& action,
                const MenuActivation& on_activate) {
    // A system action wins over a command, and command 0 means there is nothing to report. The
    // task captures copies of the callback and the command, because a pop-up's record may be gone
    // by the time it runs.
    if (action.system)
        perform(hwnd, *action.system);
    else if (action.command && on_activate)
        backend.post_to_main([on_activate, command = action.command] { on_activate(command); });
}

}  // namespace

std::optional<ACCEL> accelerator_entry(const MenuAccelerator& accelerator, WORD id) {
    // Bound without the Windows key, the shortcut would fire on the remaining keys alone: Win+K
    // would react to a plain K.
    if (accelerator.super)
        return std::nullopt;
    const std::optional<WORD> key = virtual_key(accelerator.key);
    if (!key)
        return std::nullopt;
    // FVIRTKEY makes the table read the key as a virtual-key code and honour the modifier flags;
    // Ctrl+Shift+K becomes FVIRTKEY | FCONTROL | FSHIFT with 'K'.
    BYTE flags = FVIRTKEY;
    if (accelerator.control)
        flags |= FCONTROL;
    if (accelerator.shift)
        flags |= FSHIFT;
    if (accelerator.alt)
        flags |= FALT;
    return ACCEL{flags, *key, id};
}

bool translate_menu_accelerator(HWND window, const WindowMenu& menu, MSG& message) {
    // A menu without shortcuts has no table, and the message goes on to normal dispatch.
    return menu.accelerator_table && TranslateAcceleratorW(window, menu.accelerator_table, &message) != 0;
}

bool handle_menu_command(Win32Backend::NativeWindow& native, WORD id) {
    if (!native.menu || id < kFirstMenuId)
        return false;
    const std::size_t index = id - kFirstMenuId;
    if (index >= native.menu->actions.size())
        return false;
    // Held: the action may replace the window's menu.
    const std::shared_ptr<WindowMenu> menu = native.menu;
    run_action(*native.backend, native.hwnd.get(), menu->actions[index], menu->on_activate);
    return true;
}

// The new bar is built in full before the window is touched, so a failure up to and including
// SetMenu leaves the old menu and its record in place.
Result<void> Win32Backend::set_window_menu_impl(WindowId id, const NativeMenu& menu,
                                                MenuActivation on_activate) {
    NativeWindow& native = live(id);
    HWND hwnd = native.hwnd.get();

    auto built = std::make_shared<WindowMenu>();
    built->on_activate = std::move(on_activate);
    HMENU bar = nullptr;
    // An empty menu leaves bar null, and SetMenu then takes the menu bar away.
    if (!menu.items.empty()) {
        bar = CreateMenu();
        if (!bar)
            return fail(ErrorKind::Os, os_error("CreateMenu"));
        append_items(bar, menu.items, *built);
        if (!built->accelerators.empty())
            built->accelerator_table = CreateAcceleratorTableW(built->accelerators.data(),
                                                               static_cast<int>(built->accelerators.size()));
    }
    // Fetched before SetMenu, which replaces the old menu without destroying it; afterwards the
    // window no longer knows the handle.
    HMENU old = GetMenu(hwnd);
    if (!SetMenu(hwnd, bar)) {
        if (bar)
            DestroyMenu(bar);
        return fail(ErrorKind::Os, os_error("SetMenu"));
    }
    if (old)
        DestroyMenu(old);
    DrawMenuBar(hwnd);
    // The old menu's pictures go after the menu that showed them.
    native.menu = std::move(built);
    return {};
}

Result<void> Win32Backend::popup_menu_impl(WindowId id, const NativeMenu& menu,
                                           std::optional<platform::PhysicalPosition> at,
                                           MenuActivation on_activate) {
    HWND hwnd = live(id).hwnd.get();

    WindowMenu built;
    HMENU popup = CreatePopupMenu();
    if (!popup)
        return fail(ErrorKind::Os, os_error("CreatePopupMenu"));
    append_items(popup, menu.items, built);
    POINT point{};
    if (at) {
        point = {at->x, at->y};
        ClientToScreen(hwnd, &point);
    } else {
        GetCursorPos(&point);
    }
    // A pop-up closes when the user clicks elsewhere only if its owner is in the foreground;
    // the empty message after it lets the next click through (both as TrackPopupMenu documents).
    SetForegroundWindow(hwnd);
    // TPM_RETURNCMD hands the pick back here instead of sending WM_COMMAND. Pop-up ids start at
    // kFirstMenuId like the bar's, so handle_menu_command could take such a message for one of the
    // bar's items.
    const UINT chosen = static_cast<UINT>(TrackPopupMenuEx(
        popup, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN,
        point.x, point.y, hwnd, nullptr));
    PostMessageW(hwnd, WM_NULL, 0, 0);
    // The menu goes before built, whose destructor frees the pictures it shows.
    DestroyMenu(popup);
    // A pop-up dismissed without a pick returns 0, which lies below kFirstMenuId and runs nothing.
    if (chosen >= kFirstMenuId && chosen - kFirstMenuId < built.actions.size())
        run_action(*this, hwnd, built.actions[chosen - kFirstMenuId], on_activate);
    return {};
}

}  // namespace velorin::platform::win32
