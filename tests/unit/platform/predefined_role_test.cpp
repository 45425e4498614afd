#include "platform/platform.h"

#include <gtest/gtest.h>

namespace velorin::platform {
namespace {

using Item = PredefinedMenuItem;
using Role = PredefinedRole;

TEST(PredefinedRole, EveryItemHasTheRoleItsBackendGivesIt) {
    struct Case {
        Item item;
        Role with_toggle;     // a backend that can switch a window to full screen
        Role without_toggle;  // one that cannot
    };
    const Case cases[] = {
        {Item::Separator, Role::Separator, Role::Separator},
        {Item::Copy, Role::SystemAction, Role::SystemAction},
        {Item::Cut, Role::SystemAction, Role::SystemAction},
        {Item::Paste, Role::SystemAction, Role::SystemAction},
        {Item::SelectAll, Role::SystemAction, Role::SystemAction},
        {Item::Undo, Role::SystemAction, Role::SystemAction},
        {Item::Redo, Role::SystemAction, Role::SystemAction},
        {Item::Minimize, Role::SystemAction, Role::SystemAction},
        {Item::Maximize, Role::SystemAction, Role::SystemAction},
        // Shown only where the backend can carry it out.
        {Item::Fullscreen, Role::SystemAction, Role::Hidden},
        // Items of another system are never shown.
        {Item::Hide, Role::Hidden, Role::Hidden},
        {Item::HideOthers, Role::Hidden, Role::Hidden},
        {Item::ShowAll, Role::Hidden, Role::Hidden},
        {Item::Services, Role::Hidden, Role::Hidden},
        {Item::BringAllToFront, Role::Hidden, Role::Hidden},
        // Left to the shell, which hears them like any item.
        {Item::CloseWindow, Role::Reported, Role::Reported},
        {Item::Quit, Role::Reported, Role::Reported},
        {Item::About, Role::Reported, Role::Reported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.item));
        EXPECT_EQ(predefined_role(c.item, true), c.with_toggle);
        EXPECT_EQ(predefined_role(c.item, false), c.without_toggle);
    }
}

}  // namespace
}  // namespace velorin::platform
