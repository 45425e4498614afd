/*
 * Turns the menu model into the backend's native menus and carries the user's picks back to the
 * page. A snapshot pairs the native item tree with a list of nodes, and an item's command number
 * is its place in that list. The callback given to the backend holds the same snapshot, so a
 * number is resolved against the menu that was shown, even if the model has changed since. The
 * model is read under the module's lock, while calls to the host and messages to the page are made
 * after it is released.
 */
#include "bridge/modules/menu_presentation.h"

#include <algorithm>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "bridge/bridge.h"
#include "bridge/modules/menu_module.h"
#include "bridge/page_events.h"

namespace velorin::bridge {

using nlohmann::json;
using platform::PredefinedMenuItem;

// Command numbers start at 1, so 0 and numbers past the end give null. The list does not own its
// nodes: one that has been released since the snapshot also gives null.
std::shared_ptr<MenuNode> MenuSnapshot::node(std::uint32_t command) const {
    if (command == 0 || command > commands.size())
        return nullptr;
    return commands[command - 1].lock();
}

namespace {

// Predefined items whose action the backend carries out itself report nothing; closing and
// quitting go through the shell's close rules, and About is the page's to answer.
bool reports_activation(const MenuNode& node) {
    // Of the ordinary kinds only a submenu reports nothing, since picking it merely opens it.
    if (node.kind != MenuKind::Predefined)
        return node.kind != MenuKind::Submenu;
    return node.predefined == PredefinedMenuItem::CloseWindow ||
           node.predefined == PredefinedMenuItem::Quit ||
           node.predefined == PredefinedMenuItem::About;
}

// Walks the tree depth first, numbering reporting items as it goes. For New, a submenu holding
// predefined Copy and Find, then Quit, the numbers are New 1, Find 2, Quit 3; Copy and the submenu
// get none.
void add_items(const MenuNode& menu, std::vector<platform::NativeMenuItem>& out,
               MenuSnapshot& snapshot) {
    using Kind = platform::NativeMenuItem::Kind;
    for (const std::shared_ptr<MenuNode>& node : menu.items) {
        platform::NativeMenuItem item;
        item.text = node->text;
        item.enabled = node->enabled;
        item.accelerator = node->accelerator;
        switch (node->kind) {
            case MenuKind::Menu:  // never an item: the module refuses it
                continue;
            case MenuKind::MenuItem:
                item.kind = Kind::Normal;
                break;
            case MenuKind::Icon:
                item.kind = Kind::Normal;
                if (node->icon)
                    item.icon = platform::MenuIcon{node->icon->rgba(), node->icon->width(),
                                                   node->icon->height()};
                break;
            case MenuKind::Check:
                item.kind = Kind::Check;
                item.checked = node->checked;
                break;
            case MenuKind::Submenu:
                item.kind = Kind::Submenu;
                // Children go into this item's own list but share the snapshot, which keeps
                // numbers unique across the whole tree.
                add_items(*node, item.items, snapshot);
                break;
            case MenuKind::Predefined:
                item.kind = Kind::Predefined;
                item.predefined = node->predefined;
                break;
        }
        if (reports_activation(*node)) {
            snapshot.commands.push_back(node);
            // The size is taken after the push, so the first node gets 1 and `node()` subtracts
            // one to find it.
            item.command = static_cast<std::uint32_t>(snapshot.commands.size());
        }
        out.push_back(std::move(item));
    }
}

}  // namespace

// Reads live nodes without locking, so the caller must hold the module's lock, as `refresh` does.
MenuSnapshot snapshot_menu(const MenuNode& menu) {
    MenuSnapshot snapshot;
    add_items(menu, snapshot.menu.items, snapshot);
    return snapshot;
}

// ---- the module's side: showing menus and hearing back -----------------------------------------

void MenuModule::settle(Call& call, Result<json>& result) {
    // Backend work runs only if the command succeeded, and its error then replaces the answer. The
    // refresh below happens either way, because the model may already have changed.
    if (result && call.state.then)
        if (Result<void> done = call.state.then(); !done)
            result = std::unexpected(done.error());
    refresh(call.state.changed);
}

void MenuModule::refresh(const std::vector<std::shared_ptr<MenuNode>>& changed) {
    if (changed.empty())
        return;
    std::vector<std::pair<std::string, MenuSnapshot>> shown;
    {
        std::lock_guard lock(mutex());
        // A window is listed once however many of the changed nodes its menu holds.
        for (const auto& [label, menu] : m_window_menus)
            if (std::any_of(changed.begin(), changed.end(),
                            [&](const std::shared_ptr<MenuNode>& n) { return menu->contains(*n); }))
                shown.emplace_back(label, snapshot_menu(*menu));
    }
    // A window that cannot take its menu any more is going away; nothing to tell the page.
    for (auto& [label, snapshot] : shown)
        (void)show_window_menu(label, std::move(snapshot));
}

Result<void> MenuModule::show_window_menu(const std::string& window_label, MenuSnapshot snapshot) {
    const std::optional<platform::WindowId> id = host()->window_by_label(window_label);
    if (!id)
        return platform::window_not_found();
    auto shared = std::make_shared<const MenuSnapshot>(std::move(snapshot));
    return host()->set_window_menu(*id, shared->menu, activation(window_label, shared));
}

Result<void> MenuModule::popup(platform::WindowId window, std::string window_label,
                               std::optional<platform::PhysicalPosition> at,
                               std::shared_ptr<const MenuSnapshot> snapshot) {
    // The snapshot is copied into the callback, not moved, because the same call also reads
    // `snapshot->menu` and argument order is unspecified.
    return host()->popup_menu(window, snapshot->menu, at,
                              activation(std::move(window_label), snapshot));
}

platform::MenuActivation MenuModule::activation(std::string window_label,
                                                std::shared_ptr<const MenuSnapshot> snapshot) {
    // The module lives as long as the application, and so longer than any native menu.
    return [this, label = std::move(window_label), snapshot](std::uint32_t command) {
        if (std::shared_ptr<MenuNode> node = snapshot->node(command))
            activated(label, node);
    };
}

void MenuModule::activated(std::string window_label, std::shared_ptr<MenuNode> node) {
    std::optional<Channel> handler;
    std::string id;
    {
        // Handler and id are copied under the lock so that the sends below can run without it.
        std::lock_guard lock(mutex());
        // The system toggles a check mark as it is picked; the model follows.
        if (node->kind == MenuKind::Check)
            node->checked = !node->checked;
        handler = node->handler;
        id = node->id;
    }
    // Must stay outside the block above, since `refresh` takes the lock itself. A check item found
    // only in a pop-up matches no window menu, so nothing is shown again.
    if (node->kind == MenuKind::Check)
        refresh({node});
    Host& host = *this->host();
    if (node->kind == MenuKind::Predefined) {
        // Closing goes through the same rules as the close button: a page may keep its window.
        if (node->predefined == PredefinedMenuItem::CloseWindow) {
            if (const auto window = host.window_by_label(window_label))
                host.request_close(*window);
        } else if (node->predefined == PredefinedMenuItem::Quit) {
            // Each label is looked up anew, so a window that has gone by its turn is skipped.
            for (const std::string& label : host.window_labels())
                if (const auto window = host.window_by_label(label))
                    host.request_close(*window);
        }
    }
    // The id is sent as a JSON string, so `open` becomes `"open"` with its quotes. With `replace`,
    // invalid UTF-8 becomes replacement characters where the default handler would throw.
    const std::string payload = json(id).dump(-1, ' ', false, json::error_handler_t::replace);
    if (handler)
        handler->send(invoke_response::Json{payload});
    bridge()->emit_page_event(bridge::page_event::kMenu, window_label, payload);
}

}  // namespace velorin::bridge
