/*
 * Puts the shared checks in front of the backend hooks. The public calls here that address an
 * existing window first ask has_window_impl, and for an unknown id they return an error, return
 * nothing or do nothing, without reaching the hook. Icons are checked on the same path: a bad
 * window icon fails the creation, while a bad menu picture is merely removed. The mapping of
 * predefined menu items to their handling is kept here too, for backends to share.
 */
#include "platform/platform.h"

#include <algorithm>

namespace velorin::platform {

std::unexpected<Error> window_not_found() { return fail(ErrorKind::NotFound, "window not found"); }

// The pointer is tested first, so the dereference is never reached with null; a zero width or
// height is refused before make_icon is asked.
bool usable_menu_icon(const MenuIcon& icon) {
    return icon.rgba && icon.width && icon.height &&
           manifest::make_icon(*icon.rgba, icon.width, icon.height).has_value();
}

namespace {

// Covers submenus at every depth: one bad picture anywhere makes the whole menu fail. An empty
// list passes, which ends the recursion.
bool menu_icons_usable(const std::vector<NativeMenuItem>& items) {
    return std::ranges::all_of(items, [](const NativeMenuItem& item) {
        return (!item.icon || usable_menu_icon(*item.icon)) && menu_icons_usable(item.items);
    });
}

// Only the picture is removed; the item keeps its text, command and submenu.
void drop_unusable_icons(std::vector<NativeMenuItem>& items) {
    for (NativeMenuItem& item : items) {
        if (item.icon && !usable_menu_icon(*item.icon)) item.icon.reset();
        drop_unusable_icons(item.items);
    }
}

// The menu as the backend is given it. Copied only in the rare case that a picture has to go.
const NativeMenu& shown_menu(const NativeMenu& menu, std::optional<NativeMenu>& copy) {
    // The result refers either to the caller's menu or to the copy, so both must outlive its use.
    if (menu_icons_usable(menu.items)) return menu;
    copy = menu;
    drop_unusable_icons(copy->items);
    return *copy;
}

}  // namespace

Result<void> Backend::create_window(WindowId id, const NativeWindowSpec& spec) {
    if (spec.icon) {
        // Re-checked here because an icon can also come from a page command later.
        VELORIN_TRY(manifest::make_icon(spec.icon->rgba, spec.icon->width, spec.icon->height));
    }
    // Reached only without an icon or with one that make_icon accepted.
    return create_window_impl(id, spec);
}

Result<void> Backend::create_webview(WindowId id, const webhost::WebViewRecord& record) {
    if (!has_window_impl(id)) return window_not_found();
    return create_webview_impl(id, record);
}

void Backend::evaluate_script(WindowId id, std::string script) {
    if (has_window_impl(id)) evaluate_script_impl(id, std::move(script));
}

std::optional<WindowState> Backend::window_state(WindowId id) {
    if (!has_window_impl(id)) return std::nullopt;
    return window_state_impl(id);
}

Result<void> Backend::toggle_maximize(WindowId id) {
    if (!has_window_impl(id)) return window_not_found();
    return toggle_maximize_impl(id);
}

std::optional<WebviewBounds> Backend::webview_bounds(WindowId id) {
    if (!has_window_impl(id)) return std::nullopt;
    return webview_bounds_impl(id);
}

Result<void> Backend::set_window_menu(WindowId id, const NativeMenu& menu, MenuActivation on_activate) {
    if (!has_window_impl(id)) return window_not_found();
    // Declared here, not inside shown_menu, so that a cleaned copy lives until the hook returns.
    // The reference the hook receives is not guaranteed to last beyond that.
    std::optional<NativeMenu> copy;
    return set_window_menu_impl(id, shown_menu(menu, copy), std::move(on_activate));
}

Result<void> Backend::popup_menu(WindowId id, const NativeMenu& menu,
                                 std::optional<PhysicalPosition> at, MenuActivation on_activate) {
    if (!has_window_impl(id)) return window_not_found();
    std::optional<NativeMenu> copy;
    return popup_menu_impl(id, shown_menu(menu, copy), at, std::move(on_activate));
}

// The switch has no default, so a value that matches no case ends as Reported, like the last
// group.
PredefinedRole predefined_role(PredefinedMenuItem item, bool full_screen_toggle) {
    switch (item) {
        case PredefinedMenuItem::Separator:
            return PredefinedRole::Separator;
        case PredefinedMenuItem::Copy:
        case PredefinedMenuItem::Cut:
        case PredefinedMenuItem::Paste:
        case PredefinedMenuItem::SelectAll:
        case PredefinedMenuItem::Undo:
        case PredefinedMenuItem::Redo:
        case PredefinedMenuItem::Minimize:
        case PredefinedMenuItem::Maximize:
            return PredefinedRole::SystemAction;
        // The one item whose role depends on the backend: without a full-screen switch it is
        // hidden rather than shown with no effect.
        case PredefinedMenuItem::Fullscreen:
            return full_screen_toggle ? PredefinedRole::SystemAction : PredefinedRole::Hidden;
        case PredefinedMenuItem::Hide:
        case PredefinedMenuItem::HideOthers:
        case PredefinedMenuItem::ShowAll:
        case PredefinedMenuItem::Services:
        case PredefinedMenuItem::BringAllToFront:
            return PredefinedRole::Hidden;
        case PredefinedMenuItem::CloseWindow:
        case PredefinedMenuItem::Quit:
        case PredefinedMenuItem::About:
            break;
    }
    return PredefinedRole::Reported;
}

}  // namespace velorin::platform
