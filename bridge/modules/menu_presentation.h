// How the menu model is shown: a snapshot of a menu as the backend's platform::NativeMenu, which
// remembers the node behind each of its commands, so that the module learns what the user picked.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bridge/modules/menu_model.h"
#include "platform/platform.h"

namespace velorin::bridge {

// What a backend shows, and which node each of its commands stands for.
struct MenuSnapshot {
    platform::NativeMenu menu;
    std::vector<std::weak_ptr<MenuNode>> commands;  // command n is commands[n - 1]

    std::shared_ptr<MenuNode> node(std::uint32_t command) const;
};

// The menu's items as they are now. The caller holds the model's lock.
MenuSnapshot snapshot_menu(const MenuNode& menu);

}  // namespace velorin::bridge
