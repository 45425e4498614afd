// Reading the menu commands' arguments: the node a command is about, items named by rid or given
// as options for new nodes, the window a menu goes to and where a pop-up opens. Every function
// runs under the menu module's lock and answers arguments that do not fit with the
// invalid-arguments text.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/modules/menu_model.h"
#include "bridge/modules/menu_module.h"
#include "platform/platform.h"

namespace velorin::bridge {

using MenuCall = MenuModule::Call;

// The kinds that commands apply to.
inline constexpr std::initializer_list<MenuKind> kMenus{MenuKind::Menu, MenuKind::Submenu};
inline constexpr std::initializer_list<MenuKind> kLabelled{
    MenuKind::MenuItem, MenuKind::Check, MenuKind::Icon, MenuKind::Submenu, MenuKind::Predefined};
inline constexpr std::initializer_list<MenuKind> kEnablable{MenuKind::MenuItem, MenuKind::Check,
                                                            MenuKind::Icon, MenuKind::Submenu};
inline constexpr std::initializer_list<MenuKind> kWithShortcut{MenuKind::MenuItem, MenuKind::Check,
                                                               MenuKind::Icon};

// The node the command is about: `rid`, checked against `kind` when given and against the kinds
// the command applies to.
Result<std::shared_ptr<MenuNode>> target_node(const MenuCall& c,
                                              std::initializer_list<MenuKind> kinds);

// An item argument: a rid, a [rid, kind] pair, or (where new items may be made) options.
Result<std::shared_ptr<MenuNode>> item_argument(MenuCall& c, const nlohmann::json& value,
                                                std::string_view arg, bool may_create);

// The `items` argument of `menu`: a list of item arguments, all valid or none taken.
Result<std::vector<std::shared_ptr<MenuNode>>> items_argument(MenuCall& c,
                                                              const nlohmann::json* value,
                                                              const MenuNode& menu,
                                                              std::string_view arg);

// A new node of `kind` from the page's options (null: none) and, if given, its handler channel.
// Argument errors name `arg`.
Result<std::shared_ptr<MenuNode>> make_node(MenuCall& c, MenuKind kind,
                                            const nlohmann::json& options, std::string_view arg,
                                            const nlohmann::json* handler);

// The window named by the `window` argument, or the caller's own.
struct MenuWindow {
    platform::WindowId id;
    std::string label;
};
Result<MenuWindow> window_argument(const MenuCall& c);

// Where a pop-up opens in `window`: the `at` argument in physical pixels, or nothing (at the
// pointer).
Result<std::optional<platform::PhysicalPosition>> popup_position(const MenuCall& c,
                                                                 platform::WindowId window);

}  // namespace velorin::bridge
