/*
 * Answers the menu commands that pages send: making nodes, editing item lists, reading and setting
 * properties, and putting a menu on a window or opening it as a pop-up. Handlers about an existing
 * node look it up with target_node and the kinds they accept, then read their other arguments
 * before they change anything. A changed node is added to c.state.changed, and work that needs a
 * window is left as a closure in c.state.then together with a snapshot of the menu. The module
 * also keeps one menu per window label and drops it when that window is destroyed.
 */
#include "bridge/modules/menu_module.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "bridge/bridge.h"
#include "bridge/modules/menu_arguments.h"
#include "bridge/modules/module_args.h"

namespace velorin::bridge {

using nlohmann::json;
using platform::PredefinedMenuItem;

namespace {

using Call = MenuCall;

// The id the node goes by in the calling web view's table; given one when it has none.
ResourceId rid_for(const Call& c, const std::shared_ptr<MenuNode>& node) {
    ResourceTable& resources = c.module.resources();
    const std::string& webview = c.webview_label();
    // The stored id counts only while the table still holds this very node under it. Otherwise the
    // entry is stale, and the new id added below overwrites it. Reusing a valid id keeps repeated
    // reads from filling the table with entries for one node.
    auto it = node->rids.find(webview);
    if (it != node->rids.end() && resources.holds(webview, it->second, node.get()))
        return it->second;
    const ResourceId rid = resources.add(webview, node);
    node->rids[webview] = rid;
    return rid;
}

// Gives [rid, id, kind name], such as [7, "3", "Check"]. Building it may add the node to the
// caller's table, so even a reading command like `items` can create resources.
json item_json(const Call& c, const std::shared_ptr<MenuNode>& node) {
    return json::array({rid_for(c, node), node->id, std::string(menu_kind_name(node->kind))});
}

json rid_and_id(const Call& c, const std::shared_ptr<MenuNode>& node) {
    return json::array({rid_for(c, node), node->id});
}

// Absent options are passed on as JSON null, which make_node takes as none. The new node is in no
// menu yet; the page reaches it through the rid answered here.
Result<json> cmd_new(Call& c) {
    const std::string kind_name = VELORIN_TRY(c.args.string("kind"));
    const std::optional<MenuKind> kind = parse_menu_kind(kind_name);
    if (!kind)
        return invalid_args("kind", c.command(),
                            "expected one of Menu, MenuItem, Predefined, Submenu, Check, Icon");
    const json* options = VELORIN_TRY(c.args.find("options"));
    const json* handler = VELORIN_TRY(c.args.find("handler"));
    const std::shared_ptr<MenuNode> node =
        VELORIN_TRY(make_node(c, *kind, options ? *options : json(nullptr), "options", handler));
    return rid_and_id(c, node);
}

// Inserts the items as one block in list order: prepending [a, b] to [x] gives [a, b, x]. The menu
// changes after both the list and the position are accepted. Items already in the menu are not
// looked for, so one node can stand in it twice.
template <int Where>  // 0: append, 1: prepend, 2: insert
Result<json> cmd_add(Call& c) {
    const std::shared_ptr<MenuNode> menu = VELORIN_TRY(target_node(c, kMenus));
    const json* items_value = VELORIN_TRY(c.args.find("items"));
    std::vector<std::shared_ptr<MenuNode>> items =
        VELORIN_TRY(items_argument(c, items_value, *menu, "items"));
    std::size_t at = Where == 1 ? 0 : menu->items.size();
    if constexpr (Where == 2) {
        const std::uint32_t position = VELORIN_TRY(c.args.u32("position"));
        // A position equal to the size is allowed and appends: with 3 items, 0 to 3 are accepted
        // and 4 is refused.
        if (position > menu->items.size())
            return invalid_args("position", c.command(),
                                "position " + std::to_string(position) +
                                    " is past the end of the menu (" +
                                    std::to_string(menu->items.size()) + " items)");
        at = position;
    }
    menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(at), items.begin(),
                       items.end());
    c.state.changed.push_back(menu);
    return nullptr;
}

Result<json> cmd_remove(Call& c) {
    const std::shared_ptr<MenuNode> menu = VELORIN_TRY(target_node(c, kMenus));
    const json* value = VELORIN_TRY(c.args.required("item"));
    // Options are refused here (the false), since a node made on the spot could not be in the
    // menu.
    const std::shared_ptr<MenuNode> item = VELORIN_TRY(item_argument(c, *value, "item", false));
    // Compares node pointers, not ids, and looks at direct items only. If the node is in the menu
    // twice, the first place is cleared and the other stays.
    auto it = std::find(menu->items.begin(), menu->items.end(), item);
    if (it == menu->items.end())
        return invalid_args("item", c.command(), "the item is not in this menu");
    menu->items.erase(it);
    c.state.changed.push_back(menu);
    return nullptr;
}

Result<json> cmd_remove_at(Call& c) {
    const std::shared_ptr<MenuNode> menu = VELORIN_TRY(target_node(c, kMenus));
    const std::uint32_t position = VELORIN_TRY(c.args.u32("position"));
    // A position past the last item is answered with null and leaves the menu unmarked, where
    // `insert` reports an error. The test also keeps the index and the erase below in range.
    if (position >= menu->items.size())
        return nullptr;
    // Copied out before the erase, because the menu may hold the last other reference and the
    // answer still needs the node.
    const std::shared_ptr<MenuNode> removed = menu->items[position];
    menu->items.erase(menu->items.begin() + position);
    c.state.changed.push_back(menu);
    return item_json(c, removed);
}

// A nested Submenu is one entry here; its own items take another call with its rid.
Result<json> cmd_items(Call& c) {
    const std::shared_ptr<MenuNode> menu = VELORIN_TRY(target_node(c, kMenus));
    json out = json::array();
    for (const std::shared_ptr<MenuNode>& item : menu->items)
        out.push_back(item_json(c, item));
    return out;
}

Result<json> cmd_get(Call& c) {
    const std::shared_ptr<MenuNode> menu = VELORIN_TRY(target_node(c, kMenus));
    const std::string id = VELORIN_TRY(c.args.string("id"));
    // The menu's own id does not match, and finding nothing is answered with null, not an error.
    const std::shared_ptr<MenuNode> found = menu->find(id);
    return found ? item_json(c, found) : json(nullptr);
}

Result<json> cmd_popup(Call& c) {
    const std::shared_ptr<MenuNode> menu = VELORIN_TRY(target_node(c, kMenus));
    MenuWindow window = VELORIN_TRY(window_argument(c));
    const std::optional<platform::PhysicalPosition> at = VELORIN_TRY(popup_position(c, window.id));
    auto snapshot = std::make_shared<const MenuSnapshot>(snapshot_menu(*menu));
    // Holds the module by reference and the rest by value, so the closure does not depend on this
    // Call or on the handler's locals.
    c.state.then = [&module = c.module, window = std::move(window), at, snapshot] {
        return module.popup(window.id, window.label, at, snapshot);
    };
    return nullptr;
}

// Goes through make_node with options such as {"item": "Copy"}, so default items get their label
// and accelerator the same way as items a page makes. They get no rid here, but when a command
// such as `items` first returns them.
Result<std::shared_ptr<MenuNode>> add_predefined(Call& c, MenuNode& menu, PredefinedMenuItem item) {
    json options{{"item", std::string(predefined_name(item))}};
    std::shared_ptr<MenuNode> node =
        VELORIN_TRY(make_node(c, MenuKind::Predefined, options, "", nullptr));
    menu.items.push_back(node);
    return node;
}

// Builds the bar and its five submenus but shows nothing: the page passes the answered rid to
// `set_as_window_menu` for that.
Result<json> cmd_create_default(Call& c) {
    using P = PredefinedMenuItem;
    auto menu = std::make_shared<MenuNode>(MenuKind::Menu, c.module.next_id());
    // Fills the submenu before attaching it. On an error the handler returns, and the unfinished
    // menu goes with its last pointer.
    const auto submenu = [&](const char* text, std::initializer_list<P> items) -> Result<void> {
        auto sub = std::make_shared<MenuNode>(MenuKind::Submenu, c.module.next_id());
        sub->text = text;
        for (P item : items)
            VELORIN_TRY(add_predefined(c, *sub, item));
        menu->items.push_back(std::move(sub));
        return {};
    };
    VELORIN_TRY(submenu("File", {P::CloseWindow, P::Quit}));
    VELORIN_TRY(submenu("Edit", {P::Undo, P::Redo, P::Separator, P::Cut, P::Copy, P::Paste,
                                      P::Separator, P::SelectAll}));
    VELORIN_TRY(submenu("View", {P::Fullscreen}));
    VELORIN_TRY(submenu("Window", {P::Minimize, P::Maximize, P::Separator, P::CloseWindow}));
    VELORIN_TRY(submenu("Help", {P::About}));
    return rid_and_id(c, menu);
}

// macOS has one menu bar for the whole application, and a Window and a Help menu that the
// system fills; Windows and Linux have neither, so these succeed and change nothing.
Result<json> cmd_macos_only(Call& c, std::initializer_list<MenuKind> kinds) {
    // Kept for its errors alone: an unknown rid or a wrong kind is still refused.
    VELORIN_TRY(target_node(c, kinds));
    return nullptr;
}

Result<json> cmd_set_as_window_menu(Call& c) {
    const std::shared_ptr<MenuNode> menu = VELORIN_TRY(target_node(c, {MenuKind::Menu}));
    std::string label = VELORIN_TRY(window_argument(c)).label;
    // The model's entry is swapped at once, while showing the menu is left to the closure. The
    // swapped-out menu becomes the answer, or null if the window had none.
    const std::shared_ptr<MenuNode> previous = c.module.replace_window_menu(label, menu);
    // Mutable because it moves the snapshot out when run, which makes the closure good for one
    // run.
    c.state.then = [&module = c.module, label = std::move(label),
                    snapshot = snapshot_menu(*menu)]() mutable {
        return module.show_window_menu(label, std::move(snapshot));
    };
    return previous ? rid_and_id(c, previous) : json(nullptr);
}

Result<json> cmd_text(Call& c) {
    return json(VELORIN_TRY(target_node(c, kLabelled))->text);
}

Result<json> cmd_set_text(Call& c) {
    const std::shared_ptr<MenuNode> node = VELORIN_TRY(target_node(c, kLabelled));
    // A missing or wrongly typed text returns before the assignment, so the node keeps its old
    // text and is not marked as changed.
    node->text = VELORIN_TRY(c.args.string("text"));
    c.state.changed.push_back(node);
    return nullptr;
}

Result<json> cmd_is_enabled(Call& c) {
    return json(VELORIN_TRY(target_node(c, kEnablable))->enabled);
}

Result<json> cmd_set_enabled(Call& c) {
    const std::shared_ptr<MenuNode> node = VELORIN_TRY(target_node(c, kEnablable));
    node->enabled = VELORIN_TRY(c.args.boolean("enabled"));
    c.state.changed.push_back(node);
    return nullptr;
}

Result<json> cmd_set_accelerator(Call& c) {
    const std::shared_ptr<MenuNode> node = VELORIN_TRY(target_node(c, kWithShortcut));
    // An absent accelerator clears the shortcut. Text that does not parse is refused with the
    // parser's message, and the node keeps the shortcut it had.
    const std::optional<std::string> text = VELORIN_TRY(c.args.optional_string("accelerator"));
    std::optional<platform::MenuAccelerator> accelerator;
    if (text) {
        Result<platform::MenuAccelerator> parsed = parse_accelerator(*text);
        if (!parsed)
            return invalid_args("accelerator", c.command(), parsed.error().message);
        accelerator = std::move(*parsed);
    }
    node->accelerator = std::move(accelerator);
    c.state.changed.push_back(node);
    return nullptr;
}

Result<json> cmd_is_checked(Call& c) {
    return json(VELORIN_TRY(target_node(c, {MenuKind::Check}))->checked);
}

Result<json> cmd_set_checked(Call& c) {
    const std::shared_ptr<MenuNode> node = VELORIN_TRY(target_node(c, {MenuKind::Check}));
    node->checked = VELORIN_TRY(c.args.boolean("checked"));
    c.state.changed.push_back(node);
    return nullptr;
}

Result<json> cmd_set_icon(Call& c) {
    const std::shared_ptr<MenuNode> node = VELORIN_TRY(target_node(c, {MenuKind::Icon}));
    const json* icon = VELORIN_TRY(c.args.find("icon"));
    // An absent icon clears the picture.
    node->icon = icon ? VELORIN_TRY(image_argument(*icon, c.module.resources(), c.webview_label(),
                                                   "icon", c.command()))
                      : nullptr;
    c.state.changed.push_back(node);
    return nullptr;
}

// The names pages call. The three adding commands share one template, and the lambdas fix the kind
// that each macOS command accepts.
constexpr MenuModule::Row kCommands[] = {
    {"new", cmd_new},
    {"append", cmd_add<0>},
    {"prepend", cmd_add<1>},
    {"insert", cmd_add<2>},
    {"remove", cmd_remove},
    {"remove_at", cmd_remove_at},
    {"items", cmd_items},
    {"get", cmd_get},
    {"popup", cmd_popup},
    {"create_default", cmd_create_default},
    {"set_as_app_menu", [](Call& c) { return cmd_macos_only(c, {MenuKind::Menu}); }},
    {"set_as_window_menu", cmd_set_as_window_menu},
    {"text", cmd_text},
    {"set_text", cmd_set_text},
    {"is_enabled", cmd_is_enabled},
    {"set_enabled", cmd_set_enabled},
    {"set_accelerator", cmd_set_accelerator},
    {"set_as_windows_menu_for_nsapp",
     [](Call& c) { return cmd_macos_only(c, {MenuKind::Submenu}); }},
    {"set_as_help_menu_for_nsapp", [](Call& c) { return cmd_macos_only(c, {MenuKind::Submenu}); }},
    {"is_checked", cmd_is_checked},
    {"set_checked", cmd_set_checked},
    {"set_icon", cmd_set_icon},
};

}  // namespace

MenuModule::MenuModule(std::shared_ptr<ResourceTable> resources, ScriptEvaluators* evaluators)
    : TableModule("menu", kCommands, NeedsHost::Yes, ModuleLock::PerCall),
      m_resources(std::move(resources)),
      m_evaluators(evaluators) {}

// Evaluators given to the constructor win over the bridge's. They are kept as a plain pointer and
// so must outlive their use here.
ScriptEvaluators& MenuModule::evaluators() const {
    return m_evaluators ? *m_evaluators : bridge()->evaluators();
}

std::shared_ptr<MenuNode> MenuModule::replace_window_menu(const std::string& window_label,
                                                          std::shared_ptr<MenuNode> menu) {
    // For a label not seen before, the lookup creates an empty entry, so null comes back as the
    // previous menu.
    return std::exchange(m_window_menus[window_label], std::move(menu));
}

void MenuModule::on_run_event(const platform::RunEvent& event) {
    if (const auto* window = std::get_if<platform::run_event::Window>(&event))
        if (std::holds_alternative<platform::window_event::Destroyed>(window->event)) {
            // Dropping the entry releases the module's hold on the menu; pages or other windows
            // that hold the node keep it.
            std::lock_guard lock(mutex());
            if (auto it = m_window_menus.find(window->label); it != m_window_menus.end())
                m_window_menus.erase(it);
        }
}

}  // namespace velorin::bridge
