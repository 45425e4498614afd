// The menu model behind the `menu` module: menus, submenus and their items, held by pages as
// resources. menu_presentation.h turns it into what a backend shows.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "bridge/channel.h"
#include "bridge/modules/image.h"
#include "bridge/resources.h"
#include "platform/platform.h"

namespace velorin::bridge {

// A menu bar or pop-up (Menu), a nested menu (Submenu), and the items: plain (MenuItem), with a
// check mark (Check), with a picture (Icon), or with a system-defined action (Predefined).
enum class MenuKind { Menu, MenuItem, Predefined, Submenu, Check, Icon };

std::string_view menu_kind_name(MenuKind kind);
std::optional<MenuKind> parse_menu_kind(std::string_view name);

// "Copy", "SelectAll", "CloseWindow", ...: the names of platform::PredefinedMenuItem.
std::string_view predefined_name(platform::PredefinedMenuItem item);
std::optional<platform::PredefinedMenuItem> parse_predefined(std::string_view name);
// The label an item shows unless the page gives one; About names the product.
std::string predefined_text(platform::PredefinedMenuItem item, std::string_view product_name);
std::optional<platform::MenuAccelerator> predefined_accelerator(platform::PredefinedMenuItem item);

// "CmdOrCtrl+Shift+K": modifiers, then one key, joined by "+", any case. On this program's
// systems CmdOrCtrl is Ctrl and Cmd is the Super key.
Result<platform::MenuAccelerator> parse_accelerator(std::string_view text);

// One menu, submenu or item. Nodes are shared: a menu holds its items, and an item may sit in
// several menus. The menu module's lock guards every field after creation.
class MenuNode final : public Resource {
  public:
    MenuNode(MenuKind kind, std::string id) : kind(kind), id(std::move(id)) {}

    const MenuKind kind;
    const std::string id;  // the page's name for it, unique unless the page chose otherwise
    std::string text;
    bool enabled = true;
    bool checked = false;  // Check
    std::optional<platform::MenuAccelerator> accelerator;
    std::shared_ptr<const Image> icon;  // Icon
    platform::PredefinedMenuItem predefined =
        platform::PredefinedMenuItem::Separator;   // Predefined
    std::vector<std::shared_ptr<MenuNode>> items;  // Menu, Submenu
    std::optional<Channel> handler;  // told the id of each activated item it was made with
    // The ids the node goes by in each web view's resource table.
    std::map<std::string, ResourceId, std::less<>> rids;

    bool holds_items() const { return kind == MenuKind::Menu || kind == MenuKind::Submenu; }
    // Whether `node` is this node or lies anywhere below it.
    bool contains(const MenuNode& node) const;
    // The first node with that id below this one, depth first.
    std::shared_ptr<MenuNode> find(std::string_view id) const;
};

}  // namespace velorin::bridge
