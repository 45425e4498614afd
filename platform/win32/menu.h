// Menus on Windows: a window's menu bar (SetMenu) and pop-ups (TrackPopupMenuEx).
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/handles.h"
#include "platform/win32/backend.h"

namespace velorin::platform::win32 {

// What picking one item means: a command for the core, or a system action done here.
struct MenuAction {
    std::uint32_t command = 0;
    std::optional<PredefinedMenuItem> system;
};

// A built menu's items by command id (id - kFirstMenuId), and the item pictures it shows, which
// must live as long as the menu does.
struct WindowMenu {
    WindowMenu() = default;
    WindowMenu(const WindowMenu&) = delete;
    WindowMenu& operator=(const WindowMenu&) = delete;
    ~WindowMenu() {
        if (accelerator_table)
            DestroyAcceleratorTable(accelerator_table);
    }
    std::vector<MenuAction> actions;
    std::vector<UniqueGdiObject> bitmaps;
    MenuActivation on_activate;
    // The shortcuts of the menu bar's items, bound while the bar is the window's.
    std::vector<ACCEL> accelerators;
    HACCEL accelerator_table = nullptr;
};

// The accelerator-table entry of a shortcut for the item `id`; nothing for a key the table cannot
// name, or one with the Windows key, which accelerator tables have no flag for.
std::optional<ACCEL> accelerator_entry(const MenuAccelerator& accelerator, WORD id);

// Turns a key press meant for one of our windows with a menu bar into that item's WM_COMMAND, as
// the system's own accelerators do. True when the message was such a shortcut (it is then not to
// be dispatched).
bool translate_menu_accelerator(HWND window, const WindowMenu& menu, MSG& message);

inline constexpr WORD kFirstMenuId = 1;

// WM_COMMAND from the window's menu bar; false when the id is none of its items.
bool handle_menu_command(Win32Backend::NativeWindow& native, WORD id);

}  // namespace velorin::platform::win32
