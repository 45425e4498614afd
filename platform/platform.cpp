#include "platform/platform.h"

namespace velorin::platform {

Result<void> Backend::create_window(WindowId id, const NativeWindowSpec& spec) {
    if (spec.icon) {
        // Re-checked here because an icon can also come from a page command later.
        VELORIN_TRY(manifest::make_icon(spec.icon->rgba, spec.icon->width, spec.icon->height));
    }
    return create_window_impl(id, spec);
}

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
