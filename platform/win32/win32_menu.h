// Menus on Windows: a window's menu bar (SetMenu) and pop-ups (TrackPopupMenuEx).
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/handles.h"
#include "platform/win32/win32_backend.h"

namespace velorin::platform::win32 {

// What picking one item means: a command for the core, or a system action done here.
struct MenuAction {
    std::uint32_t command = 0;
    std::optional<PredefinedMenuItem> system;
};

// A built menu's items by command id (id - kFirstMenuId), and the item pictures it shows, which
// must live as long as the menu does.
struct WindowMenu {
    std::vector<MenuAction> actions;
    std::vector<UniqueGdiObject> bitmaps;
    MenuActivation on_activate;
};

inline constexpr WORD kFirstMenuId = 1;

// WM_COMMAND from the window's menu bar; false when the id is none of its items.
bool handle_menu_command(Win32Backend::NativeWindow& native, WORD id);

}  // namespace velorin::platform::win32
