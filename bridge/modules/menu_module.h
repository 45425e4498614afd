// The `menu` module: pages build menus from items and show them as a window's menu bar or as a
// pop-up. Menus and items are resources of the calling web view (see menu_model.h); every
// command but `new` and `create_default` names one by `rid`, and may say its `kind` as a check.
//
//   new {kind, options?, handler?}           -> [rid, id]
//       options: id, text, enabled, accelerator, checked (Check), icon (Icon), item (Predefined:
//       a name such as "Copy", or {"About": ...}), items (Menu, Submenu); handler: a channel
//       that is sent the id of each activated item made with it
//   append / prepend {rid, items}            items: a list of rids, [rid, kind] pairs or options
//   insert {rid, items, position}            objects (with `kind`, or a kind that follows from
//   remove {rid, item}                       their keys) for new items
//   remove_at {rid, position}                -> the removed [rid, id, kind], or null
//   items {rid}                              -> [[rid, id, kind], ...]
//   get {rid, id}                            -> [rid, id, kind] of the first item with that id
//                                               at any depth, or null
//   popup {rid, window?, at?}                at: {x, y} or {Physical: {x, y}} in physical
//                                            pixels, or {Logical: {x, y}}, in the window's
//                                            client area; without it, at the pointer
//   create_default                           -> [rid, id] of a menu with the usual submenus
//   set_as_window_menu {rid, window?}        -> the window's previous menu [rid, id], or null
//   set_as_app_menu {rid}, set_as_windows_menu_for_nsapp {rid}, set_as_help_menu_for_nsapp {rid}
//   text / set_text {text}, is_enabled / set_enabled {enabled},
//   set_accelerator {accelerator: "CmdOrCtrl+K" or null}, is_checked / set_checked {checked},
//   set_icon {icon: an image argument (image_module.h) or null}
//
// Activating an item also emits the page event "velorin://menu" to the window, with the item's
// id as payload.
//
// The module is three files: menu_arguments.cpp reads the commands' arguments (page JSON to
// nodes), menu_commands.cpp holds the command table, and menu_presentation.cpp turns the model
// into the backend's menus and reports what the user picked.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/modules/menu_model.h"
#include "bridge/modules/menu_presentation.h"
#include "bridge/resources.h"
#include "bridge/script_evaluation.h"
#include "bridge/table_module.h"

namespace velorin::bridge {

// What a command leaves for the module to do once the model's lock is released.
struct MenuCallState {
    // Nodes the command changed: the window menus that hold them are shown again.
    std::vector<std::shared_ptr<MenuNode>> changed;
    // Work with the backend; its failure is the answer.
    std::function<Result<void>()> then;
};

// Every command runs under the module's lock, which guards every node of the model and the table
// of window menus.
class MenuModule final : public TableModule<MenuModule, MenuCallState> {
  public:
    // Without evaluators the module reaches pages through the process's.
    explicit MenuModule(std::shared_ptr<ResourceTable> resources,
                        ScriptEvaluators* evaluators = nullptr);

    void on_run_event(const platform::RunEvent& event) override;

    // ---- for the command handlers, which hold the module's lock ------------------------------
    ResourceTable& resources() const { return *m_resources; }
    ScriptEvaluators& evaluators() const;
    // An id for a node the page gives none.
    std::string next_id() { return std::to_string(++m_next_id); }
    // Makes `menu` the window's menu in the model; answers the menu it had, if any.
    std::shared_ptr<MenuNode> replace_window_menu(const std::string& window_label,
                                                  std::shared_ptr<MenuNode> menu);

    // ---- presentation (menu_presentation.cpp), called without the lock -----------------------
    Result<void> show_window_menu(const std::string& window_label, MenuSnapshot snapshot);
    Result<void> popup(platform::WindowId window, std::string window_label,
                       std::optional<platform::PhysicalPosition> at,
                       std::shared_ptr<const MenuSnapshot> snapshot);

  private:
    // Runs the command's backend work, then shows the changed window menus again.
    void settle(Call& call, Result<nlohmann::json>& result) override;
    // Shows the window's menu again when its tree holds one of the changed nodes.
    void refresh(const std::vector<std::shared_ptr<MenuNode>>& changed);
    platform::MenuActivation activation(std::string window_label,
                                        std::shared_ptr<const MenuSnapshot> snapshot);
    // The user picked the node in the window's menu bar or pop-up.
    // Both by value: showing the menu again may release the callback that holds them.
    void activated(std::string window_label, std::shared_ptr<MenuNode> node);

    std::shared_ptr<ResourceTable> m_resources;
    ScriptEvaluators* m_evaluators;
    std::map<std::string, std::shared_ptr<MenuNode>, std::less<>> m_window_menus;  // by label
    std::uint64_t m_next_id = 0;  // for nodes the page gives no id
};

}  // namespace velorin::bridge
