/*
 * Runs the `menu` module: pages build and change a shared tree of MenuNodes by command, windows
 * show snapshots of it, and picks are reported back. invoke runs a handler on a Call with m_mutex
 * held, releases the lock, does the handler's backend work, shows changed window menus again and
 * resolves the call. In the other direction, a pick enters through the function made by
 * activation, and activated turns it into a channel message and a page event. The tree, the menus
 * by window label and the id counter are the state behind m_mutex.
 */
#include "bridge/modules/menu_module.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <utility>

#include "bridge/modules/module_args.h"
#include "bridge/bridge.h"
#include "bridge/page_events.h"

namespace velorin::bridge {

using nlohmann::json;
using platform::PredefinedMenuItem;

// One command in progress, built on invoke's stack. Its references point at invoke's own parameter
// and locals, so a closure in `then` may hold the Call by reference because invoke runs it before
// returning; nothing may keep it longer.
struct MenuModule::Call {
    MenuModule& module;
    Host& host;
    const Invoke& call;
    const CallArgs& args;
    std::string_view command;
    // Held while the handler reads or changes the model.
    std::unique_lock<std::mutex> lock;
    // Nodes the handler changed: the window menus that hold them are shown again.
    std::vector<std::shared_ptr<MenuNode>> changed;
    // Work with the backend, done once the model's lock is released; its failure is the answer.
    std::function<Result<void>()> then;

    const std::string& webview() const { return call.webview_label; }
    ScriptEvaluators& evaluators() const { return module.evaluators(); }
    platform::MenuActivation activation(std::string label,
                                        std::shared_ptr<const MenuSnapshot> snapshot) const {
        return module.activation(std::move(label), std::move(snapshot));
    }
    // Creates an empty entry for a new label. The caller must fill it before the lock is released,
    // because refresh dereferences the stored menus without a null test.
    std::shared_ptr<MenuNode>& window_menu(const std::string& label) const {
        return module.m_window_menus[label];
    }
    Result<void> show_window_menu(const std::string& label, MenuSnapshot snapshot) const {
        return module.show_window_menu(label, std::move(snapshot));
    }
    ResourceTable& resources() const { return *module.m_resources; }
    // One counter serves the whole module, and the lock held during a handler keeps two calls from
    // getting the same number. It is not compared with ids that pages choose.
    std::string next_id() { return std::to_string(++module.m_next_id); }

    // The id the node goes by in the calling web view's table; given one when it has none.
    ResourceId rid_for(const std::shared_ptr<MenuNode>& node) const {
        auto it = node->rids.find(webview());
        // An id is reused only if the table still holds this same node under it. Otherwise the
        // node is added again and the stale id overwritten, so one web view sees one current rid
        // per node.
        if (it != node->rids.end() && resources().holds(webview(), it->second, node.get()))
            return it->second;
        const ResourceId rid = resources().add(webview(), node);
        node->rids[webview()] = rid;
        return rid;
    }
    json item_json(const std::shared_ptr<MenuNode>& node) const {
        return json::array({rid_for(node), node->id, std::string(menu_kind_name(node->kind))});
    }

    // Without a `window` argument the caller's own window is meant. `label_out` is written on
    // success alone, and callers use it as the key for the window's menu or for reporting picks.
    Result<platform::WindowId> window(std::string* label_out = nullptr) const {
        const std::optional<std::string> label = VELORIN_TRY(args.optional_string("window"));
        const std::string& name = label ? *label : call.window_label;
        const std::optional<platform::WindowId> id = host.window_by_label(name);
        if (!id)
            return fail(ErrorKind::NotFound, "window not found");
        if (label_out)
            *label_out = name;
        return *id;
    }
};

namespace {

using Call = MenuModule::Call;

// A key set to null counts as missing, so {"icon": null} means no icon. The result points into
// `object` and is valid as long as that is.
const json* member(const json& object, std::string_view name) {
    auto it = object.find(name);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// Accepts a whole number in any JSON form: 3 and 3.0 both give 3, while 3.5, -1 and 4294967296
// give nothing. A double holds each 32-bit value exactly, so nothing is lost on the way.
std::optional<std::uint32_t> whole_u32(const json& value) {
    if (!value.is_number())
        return std::nullopt;
    const double d = value.get<double>();
    // Written as a negation so that a NaN, which fails both comparisons, is refused as well. The
    // range must be tested before the cast, because converting a double that does not fit is
    // undefined.
    if (!(d >= 0 && d <= 4294967295.0) || std::floor(d) != d)
        return std::nullopt;
    return static_cast<std::uint32_t>(d);
}

// Joins names for error messages: kMenus gives "Menu or Submenu", and kWithShortcut gives
// "MenuItem, Check or Icon".
std::string kinds_text(std::initializer_list<MenuKind> kinds) {
    std::string text;
    std::size_t i = 0;
    for (MenuKind kind : kinds) {
        if (i)
            text += i + 1 == kinds.size() ? " or " : ", ";
        text += menu_kind_name(kind);
        ++i;
    }
    return text;
}

constexpr std::initializer_list<MenuKind> kMenus{MenuKind::Menu, MenuKind::Submenu};
constexpr std::initializer_list<MenuKind> kLabelled{
    MenuKind::MenuItem, MenuKind::Check, MenuKind::Icon, MenuKind::Submenu, MenuKind::Predefined};
// This list and the next serve twice: target uses them to refuse commands on other kinds, and
// make_node to decide which options it reads. A kind added here gets both.
constexpr std::initializer_list<MenuKind> kEnablable{MenuKind::MenuItem, MenuKind::Check,
                                                     MenuKind::Icon, MenuKind::Submenu};
constexpr std::initializer_list<MenuKind> kWithShortcut{MenuKind::MenuItem, MenuKind::Check,
                                                        MenuKind::Icon};

// A node of the calling web view named by a rid (and, when the page says it, its kind).
Result<std::shared_ptr<MenuNode>> node_by_rid(const Call& c, ResourceId rid,
                                              const json* stated_kind, std::string_view arg) {
    // Looks in the calling web view's own table, since rids are given out per web view.
    std::shared_ptr<MenuNode> node = VELORIN_TRY(c.resources().get<MenuNode>(c.webview(), rid));
    // A kind stated by the page must equal the node's real kind. A value that names no kind and a
    // kind that does not match get different messages.
    if (stated_kind) {
        const std::optional<MenuKind> kind = stated_kind->is_string()
                                                 ? parse_menu_kind(stated_kind->get<std::string>())
                                                 : std::nullopt;
        if (!kind)
            return invalid_args(
                arg, c.command,
                "expected a kind: Menu, MenuItem, Predefined, Submenu, Check or Icon");
        if (*kind != node->kind)
            return invalid_args(arg, c.command,
                                "resource id " + std::to_string(rid) + " is a " +
                                    std::string(menu_kind_name(node->kind)) + ", not a " +
                                    std::string(menu_kind_name(*kind)));
    }
    return node;
}

// The node the command is about: `rid`, checked against `kind` when given and against the kinds
// the command applies to.
Result<std::shared_ptr<MenuNode>> target(const Call& c, std::initializer_list<MenuKind> kinds) {
    // An unknown rid passes the table's own error on as it is; item_argument instead reports it
    // against its argument.
    const ResourceId rid = VELORIN_TRY(c.args.u32("rid"));
    const json* kind = VELORIN_TRY(c.args.find("kind"));
    std::shared_ptr<MenuNode> node = VELORIN_TRY(node_by_rid(c, rid, kind, "kind"));
    if (std::find(kinds.begin(), kinds.end(), node->kind) == kinds.end())
        return invalid_args("rid", c.command,
                            "resource id " + std::to_string(rid) + " is a " +
                                std::string(menu_kind_name(node->kind)) + ", expected a " +
                                kinds_text(kinds));
    return node;
}

// Declared ahead because the functions call one another: an item's options may hold an `items`
// list, whose entries may be options again.
Result<std::shared_ptr<MenuNode>> make_node(Call& c, MenuKind kind, const json& options,
                                            std::string_view arg, const json* handler);

// An item argument: a rid, a [rid, kind] pair, or (where new items may be made) options.
Result<std::shared_ptr<MenuNode>> item_argument(Call& c, const json& value, std::string_view arg,
                                                bool may_create) {
    // An item named by rid; one the page does not hold is an argument that does not fit.
    const auto by_rid = [&](ResourceId rid, const json* kind) -> Result<std::shared_ptr<MenuNode>> {
        // This first lookup serves the error message alone; node_by_rid fetches the node again and
        // checks the stated kind.
        if (!c.resources().get<MenuNode>(c.webview(), rid))
            return invalid_args(arg, c.command, ResourceTable::invalid_id_message(rid));
        return node_by_rid(c, rid, kind, arg);
    };
    // The three forms are told apart by JSON type: 7, [7, "Check"] or {"text": "Open"}. A
    // two-element array that does not start with a valid number goes on to the error at the end.
    if (const std::optional<std::uint32_t> rid = whole_u32(value))
        return by_rid(*rid, nullptr);
    if (value.is_array() && value.size() == 2)
        if (const std::optional<std::uint32_t> rid = whole_u32(value[0]))
            return by_rid(*rid, &value[1]);
    if (value.is_object() && may_create) {
        std::optional<MenuKind> kind;
        // A stated kind wins over what the keys suggest. Menu is refused here because it cannot be
        // an item.
        if (const json* named = member(value, "kind")) {
            kind = named->is_string() ? parse_menu_kind(named->get<std::string>()) : std::nullopt;
            if (!kind || *kind == MenuKind::Menu)
                return invalid_args(arg, c.command,
                                    "expected an item kind: MenuItem, Predefined, Submenu, Check "
                                    "or Icon");
        } else {
            // The keys say what it is.
            kind = member(value, "item")      ? MenuKind::Predefined
                   : member(value, "items")   ? MenuKind::Submenu
                   : member(value, "checked") ? MenuKind::Check
                   : member(value, "icon")    ? MenuKind::Icon
                                              : MenuKind::MenuItem;
        }
        // When no kind is stated, the first key present in the order item, items, checked, icon
        // decides. So {"text": "Bold", "checked": false} makes a Check, since false is not null,
        // and {"text": "Open"} makes a MenuItem. The handler sits inside the options here, while
        // `new` takes it as a separate argument.
        return make_node(c, *kind, value, arg, member(value, "handler"));
    }
    return invalid_args(arg, c.command,
                        may_create ? "expected an item id, a [rid, kind] pair or item options"
                                   : "expected an item id or a [rid, kind] pair");
}

// Keeps the node graph free of cycles. If an item already holds `menu`, at any depth, adding it
// would make contains and find recurse without end. As contains counts the node itself, a submenu
// put straight into itself is refused too.
Result<void> may_hold(const Call& c, const MenuNode& menu, const MenuNode& item,
                      std::string_view arg) {
    if (item.kind == MenuKind::Menu)
        return invalid_args(arg, c.command, "a Menu cannot be an item; use a Submenu");
    if (item.contains(menu))
        return invalid_args(arg, c.command, "a menu cannot contain itself");
    return {};
}

// The `items` argument: a list of item arguments, all valid or none taken.
Result<std::vector<std::shared_ptr<MenuNode>>> items_argument(Call& c, const json* value,
                                                              const MenuNode& menu,
                                                              std::string_view arg) {
    // A null pointer stands for a missing argument; an empty list is valid and yields no items.
    if (!value)
        return invalid_args(arg, c.command, "missing required key " + std::string(arg));
    if (!value->is_array())
        return invalid_args(arg, c.command, "expected a list of items");
    std::vector<std::shared_ptr<MenuNode>> items;
    for (const json& entry : *value) {
        // Nodes made here live only in this vector until the caller takes it. If the third entry
        // is wrong, those made for the first two are dropped and `menu` is as it was.
        std::shared_ptr<MenuNode> item = VELORIN_TRY(item_argument(c, entry, arg, true));
        VELORIN_TRY_VOID(may_hold(c, menu, *item, arg));
        items.push_back(std::move(item));
    }
    return items;
}

// Has three outcomes: a missing or null key is a success without a value, a string is a success
// with one, and another type is an error. Callers can so apply a default without hiding a wrong
// type.
Result<std::optional<std::string>> option_string(const Call& c, const json& options,
                                                 std::string_view key, std::string_view arg) {
    const json* value = member(options, key);
    if (!value)
        return std::optional<std::string>();
    if (!value->is_string())
        return invalid_args(arg, c.command, std::string(key) + ": expected a string");
    return std::optional<std::string>(value->get<std::string>());
}

// Works like option_string. Neither 1 nor "true" passes for a boolean.
Result<std::optional<bool>> option_bool(const Call& c, const json& options, std::string_view key,
                                        std::string_view arg) {
    const json* value = member(options, key);
    if (!value)
        return std::optional<bool>();
    if (!value->is_boolean())
        return invalid_args(arg, c.command, std::string(key) + ": expected a boolean");
    return std::optional<bool>(value->get<bool>());
}

Result<PredefinedMenuItem> predefined_option(const Call& c, const json& options,
                                             std::string_view arg) {
    // A missing item has its own message; an unknown name and an object with two keys share the
    // one below.
    const json* value = member(options, "item");
    if (!value)
        return invalid_args(arg, c.command, "missing required key item");
    // A name, or an object whose one key is the name (About carries its details there).
    std::optional<PredefinedMenuItem> item;
    if (value->is_string())
        item = parse_predefined(value->get<std::string>());
    else if (value->is_object() && value->size() == 1)
        item = parse_predefined(value->begin().key());
    if (!item)
        return invalid_args(arg, c.command, "item: expected the name of a predefined item");
    return *item;
}

// Reads the id and text for all kinds, then the options that the kind has a use for; others are
// passed over, so `checked` on a MenuItem is not even type-checked. The node enters no menu and no
// resource table here, so returning early with an error simply drops it.
Result<std::shared_ptr<MenuNode>> make_node(Call& c, MenuKind kind, const json& options,
                                            std::string_view arg, const json* handler) {
    if (!options.is_null() && !options.is_object())
        return invalid_args(arg, c.command, "expected an object of item options");
    // Static so that `o` has an empty object to refer to when no options came. It is shared by all
    // calls and not changed.
    static const json kNone = json::object();
    const json& o = options.is_object() ? options : kNone;

    const std::optional<std::string> id = VELORIN_TRY(option_string(c, o, "id", arg));
    // An id from the page is taken as given, without looking for other nodes that use it.
    auto node = std::make_shared<MenuNode>(kind, id ? *id : c.next_id());
    const std::optional<std::string> text = VELORIN_TRY(option_string(c, o, "text", arg));
    switch (kind) {
        case MenuKind::Menu:
            break;
        case MenuKind::Predefined: {
            node->predefined = VELORIN_TRY(predefined_option(c, o, arg));
            const Host& manager = c.host;
            // The manifest's product name comes first, and the package name stands in when there
            // is none.
            const std::string product =
                manager.manifest().identity.product_name.value_or(manager.package_info().name);
            // The test is for presence, so an empty text from the page is kept and does not bring
            // back the default label.
            node->text = text ? *text : predefined_text(node->predefined, product);
            node->accelerator = predefined_accelerator(node->predefined);
            break;
        }
        default:
            // Covers MenuItem, Submenu, Check and Icon, which have no default label. An empty
            // string counts as given.
            if (!text)
                return invalid_args(arg, c.command, "missing required key text");
            node->text = *text;
    }
    if (std::find(kEnablable.begin(), kEnablable.end(), kind) != kEnablable.end())
        node->enabled = VELORIN_TRY(option_bool(c, o, "enabled", arg)).value_or(true);
    if (std::find(kWithShortcut.begin(), kWithShortcut.end(), kind) != kWithShortcut.end()) {
        if (const std::optional<std::string> accelerator =
                VELORIN_TRY(option_string(c, o, "accelerator", arg))) {
            // The parser's message is passed on with the option's name in front, because `arg` may
            // name a whole list of items.
            Result<platform::MenuAccelerator> parsed = parse_accelerator(*accelerator);
            if (!parsed)
                return invalid_args(arg, c.command, "accelerator: " + parsed.error().message);
            node->accelerator = std::move(*parsed);
        }
    }
    if (kind == MenuKind::Check)
        node->checked = VELORIN_TRY(option_bool(c, o, "checked", arg)).value_or(false);
    if (kind == MenuKind::Icon)
        if (const json* icon = member(o, "icon"))
            node->icon =
                VELORIN_TRY(image_argument(*icon, c.resources(), c.webview(), arg, c.command));
    // Makes nested items by recursion, with this node as the menu they go into. For kinds that
    // hold no items, an `items` option is not read.
    if (node->holds_items())
        if (const json* items = member(o, "items"))
            node->items = VELORIN_TRY(items_argument(c, items, *node, arg));
    // Errors in the handler name `handler` whatever `arg` is, even for an item deep in a list.
    if (handler) {
        const Result<std::uint32_t> channel = parse_channel_argument_json(*handler);
        if (!channel)
            return invalid_args("handler", c.command, channel.error().message);
        // The channel needs a way to run script in the calling web view. If the web view is gone,
        // making the node fails, so that no node is left with a handler that cannot be reached.
        EvaluateScript evaluate = c.evaluators().get(c.webview());
        if (!evaluate)
            return fail(ErrorKind::NotFound, "webview not found");
        node->handler.emplace(*channel, std::move(evaluate), c.module.bridge()->channel_queue());
    }
    return node;
}

// Registers the node with the calling web view if it has no valid rid there yet, which is how a
// new menu first becomes reachable for the page.
json rid_and_id(const Call& c, const std::shared_ptr<MenuNode>& node) {
    return json::array({c.rid_for(node), node->id});
}

// ---- the commands ----------------------------------------------------------------------------

Result<json> cmd_new(Call& c) {
    const std::string kind_name = VELORIN_TRY(c.args.string("kind"));
    const std::optional<MenuKind> kind = parse_menu_kind(kind_name);
    if (!kind)
        return invalid_args("kind", c.command,
                            "expected one of Menu, MenuItem, Predefined, Submenu, Check, Icon");
    // An absent options argument becomes JSON null below, so a Menu can be made with its kind
    // alone; the item kinds then fail for want of their text or item.
    const json* options = VELORIN_TRY(c.args.find("options"));
    const json* handler = VELORIN_TRY(c.args.find("handler"));
    const std::shared_ptr<MenuNode> node =
        VELORIN_TRY(make_node(c, *kind, options ? *options : json(nullptr), "options", handler));
    return rid_and_id(c, node);
}

// The three adding commands differ in `at` alone. The position is read under if constexpr, so
// append and prepend ignore a `position` that a page sends along.
template <int Where>  // 0: append, 1: prepend, 2: insert
Result<json> cmd_add(Call& c) {
    const std::shared_ptr<MenuNode> menu = VELORIN_TRY(target(c, kMenus));
    const json* items_value = VELORIN_TRY(c.args.find("items"));
    // May create nodes and refuses loops, but leaves the menu as it is; a bad position below
    // therefore discards the new nodes and changes nothing.
    std::vector<std::shared_ptr<MenuNode>> items =
        VELORIN_TRY(items_argument(c, items_value, *menu, "items"));
    std::size_t at = Where == 1 ? 0 : menu->items.size();
    if constexpr (Where == 2) {
        const std::uint32_t position = VELORIN_TRY(c.args.u32("position"));
        // The position just past the last item is valid: with 2 items, 2 appends and 3 is an
        // error.
        if (position > menu->items.size())
            return invalid_args("position", c.command,
                                "position " + std::to_string(position) +
                                    " is past the end of the menu (" +
                                    std::to_string(menu->items.size()) + " items)");
        at = position;
    }
    menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(at), items.begin(),
                       items.end());
    // Marking this one node is enough even if it is a deeply nested submenu, since refresh
    // searches the window menus for it.
    c.changed.push_back(menu);
    return nullptr;
}

Result<json> cmd_remove(Call& c) {
    const std::shared_ptr<MenuNode> menu = VELORIN_TRY(target(c, kMenus));
    const json* value = VELORIN_TRY(c.args.required("item"));
    const std::shared_ptr<MenuNode> item = VELORIN_TRY(item_argument(c, *value, "item", false));
    // Removes one occurrence, the first, among the direct items. An item inside a submenu has to
    // be removed from that submenu.
    auto it = std::find(menu->items.begin(), menu->items.end(), item);
    if (it == menu->items.end())
        return invalid_args("item", c.command, "the item is not in this menu");
    menu->items.erase(it);
    c.changed.push_back(menu);
    return nullptr;
}

Result<json> cmd_remove_at(Call& c) {
    const std::shared_ptr<MenuNode> menu = VELORIN_TRY(target(c, kMenus));
    const std::uint32_t position = VELORIN_TRY(c.args.u32("position"));
    // Being out of range is no error here: the page gets null, and no window menu is shown again.
    if (position >= menu->items.size())
        return nullptr;
    // Keeps the node alive across the erase for the answer.
    const std::shared_ptr<MenuNode> removed = menu->items[position];
    menu->items.erase(menu->items.begin() + position);
    c.changed.push_back(menu);
    return c.item_json(removed);
}

Result<json> cmd_items(Call& c) {
    const std::shared_ptr<MenuNode> menu = VELORIN_TRY(target(c, kMenus));
    json out = json::array();
    // Gives each item a rid in the calling web view if it lacks one, including items that another
    // web view or create_default made.
    for (const std::shared_ptr<MenuNode>& item : menu->items)
        out.push_back(c.item_json(item));
    return out;
}

Result<json> cmd_get(Call& c) {
    const std::shared_ptr<MenuNode> menu = VELORIN_TRY(target(c, kMenus));
    const std::string id = VELORIN_TRY(c.args.string("id"));
    const std::shared_ptr<MenuNode> found = menu->find(id);
    return found ? c.item_json(found) : json(nullptr);
}

// A plain {x, y} is taken as physical pixels, like {Physical: {x, y}}; a Logical point is
// multiplied by the scale factor of `window`. If both names are present, Physical wins.
Result<std::optional<platform::PhysicalPosition>> popup_position(const Call& c,
                                                              platform::WindowId window) {
    const json* at = VELORIN_TRY(c.args.find("at"));
    if (!at)
        return std::optional<platform::PhysicalPosition>();
    const auto bad = [&] {
        return invalid_args("at", c.command,
                            "expected {x, y}, {Physical: {x, y}} or {Logical: {x, y}}");
    };
    if (!at->is_object())
        return bad();
    const json* point = at;
    double scale = 1.0;
    if (const json* physical = member(*at, "Physical")) {
        point = physical;
    } else if (const json* logical = member(*at, "Logical")) {
        point = logical;
        // The scale is asked for at the time of the call and for logical points alone, so a
        // physical position does not depend on the window's state.
        const std::optional<platform::WindowState> state = c.host.window_state(window);
        if (!state)
            return fail(ErrorKind::NotFound, "window not found");
        scale = state->scale_factor;
    }
    const json* x = point->is_object() ? member(*point, "x") : nullptr;
    const json* y = point->is_object() ? member(*point, "y") : nullptr;
    if (!x || !y || !x->is_number() || !y->is_number())
        return bad();
    // Rounds to the nearest pixel, halves away from zero: a logical 100.5 at scale 1.5 is 150.75
    // and becomes 151.
    const double px = std::round(x->get<double>() * scale);
    const double py = std::round(y->get<double>() * scale);
    constexpr double kLimit = 1 << 30;
    // Keeps both values well inside a 32-bit integer, as casting a double that does not fit is
    // undefined. The negation also refuses a NaN.
    if (!(std::abs(px) < kLimit && std::abs(py) < kLimit))
        return bad();
    return std::optional<platform::PhysicalPosition>(
        platform::PhysicalPosition{static_cast<std::int32_t>(px), static_cast<std::int32_t>(py)});
}

Result<json> cmd_popup(Call& c) {
    const std::shared_ptr<MenuNode> menu = VELORIN_TRY(target(c, kMenus));
    std::string label;
    const platform::WindowId window = VELORIN_TRY(c.window(&label));
    const std::optional<platform::PhysicalPosition> at = VELORIN_TRY(popup_position(c, window));
    // Taken under the lock and shared by the shown menu and its activation function. The numbers
    // reported for picks thus belong to the menu on screen, even if a page edits the nodes while
    // it is open.
    auto snapshot = std::make_shared<const MenuSnapshot>(snapshot_menu(*menu));
    // Left for after the unlock. Holding `c` by reference works because invoke runs the closure
    // while the Call still exists.
    c.then = [&c, window, at, label, snapshot]() -> Result<void> {
        return c.host.popup_menu(window, snapshot->menu, at,
                                          c.activation(label, snapshot));
    };
    return nullptr;
}

// Builds the same options a page would send, such as {"item": "Quit"}, so labels and accelerators
// have one source. The argument name is empty because no page argument is involved.
Result<std::shared_ptr<MenuNode>> add_predefined(Call& c, MenuNode& menu, PredefinedMenuItem item) {
    json options{{"item", std::string(predefined_name(item))}};
    std::shared_ptr<MenuNode> node =
        VELORIN_TRY(make_node(c, MenuKind::Predefined, options, "", nullptr));
    menu.items.push_back(node);
    return node;
}

Result<json> cmd_create_default(Call& c) {
    using P = PredefinedMenuItem;
    // These nodes take their ids from the module's counter and skip make_node, since their text is
    // fixed here.
    auto menu = std::make_shared<MenuNode>(MenuKind::Menu, c.next_id());
    const auto submenu = [&](const char* text, std::initializer_list<P> items) -> Result<void> {
        auto sub = std::make_shared<MenuNode>(MenuKind::Submenu, c.next_id());
        sub->text = text;
        for (P item : items)
            VELORIN_TRY(add_predefined(c, *sub, item));
        // Attached once it is full, so `menu` holds finished submenus alone. The caller's macro
        // returns from the handler on the first failure.
        menu->items.push_back(std::move(sub));
        return {};
    };
    VELORIN_TRY_VOID(submenu("File", {P::CloseWindow, P::Quit}));
    VELORIN_TRY_VOID(submenu("Edit", {P::Undo, P::Redo, P::Separator, P::Cut, P::Copy, P::Paste,
                                      P::Separator, P::SelectAll}));
    VELORIN_TRY_VOID(submenu("View", {P::Fullscreen}));
    VELORIN_TRY_VOID(submenu("Window", {P::Minimize, P::Maximize, P::Separator, P::CloseWindow}));
    VELORIN_TRY_VOID(submenu("Help", {P::About}));
    return rid_and_id(c, menu);
}

// macOS has one menu bar for the whole application, and a Window and a Help menu that the
// system fills; Windows and Linux have neither, so these succeed and change nothing.
Result<json> cmd_macos_only(Call& c, std::initializer_list<MenuKind> kinds) {
    // The node itself is not needed; the lookup stays so that a wrong rid or kind is reported.
    VELORIN_TRY(target(c, kinds));
    return nullptr;
}

Result<json> cmd_set_as_window_menu(Call& c) {
    const std::shared_ptr<MenuNode> menu = VELORIN_TRY(target(c, {MenuKind::Menu}));
    std::string label;
    // Comes before the entry is touched, so a label without a window leaves no empty entry in the
    // table.
    VELORIN_TRY(c.window(&label));
    std::shared_ptr<MenuNode>& slot = c.window_menu(label);
    // Fills the entry in the same step that takes the old menu out. Setting the same menu again is
    // allowed and answers with that menu.
    const std::shared_ptr<MenuNode> previous = std::exchange(slot, menu);
    auto snapshot = snapshot_menu(*menu);
    // The snapshot moves into the closure and from there into show_window_menu, which needs a
    // mutable lambda and allows a single run.
    c.then = [&c, label, snapshot = std::move(snapshot)]() mutable {
        return c.show_window_menu(label, std::move(snapshot));
    };
    // Built under the lock, because it may write to the node's rids.
    return previous ? rid_and_id(c, previous) : json(nullptr);
}

Result<json> cmd_text(Call& c) {
    return json(VELORIN_TRY(target(c, kLabelled))->text);
}

Result<json> cmd_set_text(Call& c) {
    const std::shared_ptr<MenuNode> node = VELORIN_TRY(target(c, kLabelled));
    // The macro returns before the assignment when the argument is bad, so neither the text nor
    // the list of changed nodes is touched.
    node->text = VELORIN_TRY(c.args.string("text"));
    c.changed.push_back(node);
    return nullptr;
}

Result<json> cmd_is_enabled(Call& c) {
    return json(VELORIN_TRY(target(c, kEnablable))->enabled);
}

Result<json> cmd_set_enabled(Call& c) {
    const std::shared_ptr<MenuNode> node = VELORIN_TRY(target(c, kEnablable));
    node->enabled = VELORIN_TRY(c.args.boolean("enabled"));
    c.changed.push_back(node);
    return nullptr;
}

Result<json> cmd_set_accelerator(Call& c) {
    const std::shared_ptr<MenuNode> node = VELORIN_TRY(target(c, kWithShortcut));
    const std::optional<std::string> text = VELORIN_TRY(c.args.optional_string("accelerator"));
    std::optional<platform::MenuAccelerator> accelerator;
    // Without text the empty `accelerator` is stored, which removes the shortcut. Parsing goes
    // into a local first, so an unknown key leaves the old shortcut in place.
    if (text) {
        Result<platform::MenuAccelerator> parsed = parse_accelerator(*text);
        if (!parsed)
            return invalid_args("accelerator", c.command, parsed.error().message);
        accelerator = std::move(*parsed);
    }
    node->accelerator = std::move(accelerator);
    c.changed.push_back(node);
    return nullptr;
}

Result<json> cmd_is_checked(Call& c) {
    return json(VELORIN_TRY(target(c, {MenuKind::Check}))->checked);
}

Result<json> cmd_set_checked(Call& c) {
    const std::shared_ptr<MenuNode> node = VELORIN_TRY(target(c, {MenuKind::Check}));
    // Sets the model alone; the mark on screen follows when invoke calls refresh. A pick by the
    // user takes the other way, through activated.
    node->checked = VELORIN_TRY(c.args.boolean("checked"));
    c.changed.push_back(node);
    return nullptr;
}

Result<json> cmd_set_icon(Call& c) {
    const std::shared_ptr<MenuNode> node = VELORIN_TRY(target(c, {MenuKind::Icon}));
    const json* icon = VELORIN_TRY(c.args.find("icon"));
    // A missing icon removes the picture. A bad one returns with an error before the node is
    // changed.
    node->icon =
        icon ? VELORIN_TRY(image_argument(*icon, c.resources(), c.webview(), "icon", c.command))
             : nullptr;
    c.changed.push_back(node);
    return nullptr;
}

using Command = TableCommand<Call>;

// The names pages call, searched by find_command. The macOS entries are lambdas so that one
// function can serve three commands with different kinds.
constexpr Command kCommands[] = {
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

const Command* find_command(std::string_view name) {
    return find_command_in<Call>(kCommands, name);
}

}  // namespace

MenuModule::MenuModule(std::shared_ptr<ResourceTable> resources, ScriptEvaluators* evaluators)
    : CommandModule("menu"), m_resources(std::move(resources)), m_evaluators(evaluators) {}

// The constructor's evaluators come first, and the bridge's are used when it got a null pointer.
// The object is not owned here.
ScriptEvaluators& MenuModule::evaluators() const {
    return m_evaluators ? *m_evaluators : bridge()->evaluators();
}

bool MenuModule::knows_command(std::string_view command) const {
    return find_command(command) != nullptr;
}

// The order matters. The handler edits the model and takes snapshots under the lock, then the lock
// goes, the backend work runs, changed menus are shown again and the page is answered last. So by
// the time a page hears of set_text, its window menus have been given the new text.
void MenuModule::invoke(std::string_view command, Invoke call) {
    const Command* entry = find_command(command);
    // Unknown names and calls without a host go to the base class, which takes the call over.
    if (!entry || !host())
        return CommandModule::invoke(command, std::move(call));
    const CallArgs args(call.request, command);
    // Building the Call takes the lock, so the handler starts with it held.
    Call c{*this, *host(), call, args, command, std::unique_lock(m_mutex), {}, {}};
    Result<json> result = entry->handler(c);
    // Needed before the steps below: refresh locks the same mutex, which is not recursive, and
    // would block on itself.
    c.lock.unlock();
    // A failed handler's closure is not run. If the closure fails, its error replaces the result
    // the handler had prepared.
    if (result && c.then)
        if (Result<void> done = c.then(); !done)
            result = std::unexpected(done.error());
    refresh(c.changed);
    call.resolve(answer(result));
}

void MenuModule::on_run_event(const platform::RunEvent& event) {
    if (const auto* window = std::get_if<platform::run_event::Window>(&event))
        if (std::holds_alternative<platform::window_event::Destroyed>(window->event)) {
            std::lock_guard lock(m_mutex);
            // Without this the table would keep the menu of a window that is gone, and refresh
            // would go on taking snapshots for it.
            if (auto it = m_window_menus.find(window->label); it != m_window_menus.end())
                m_window_menus.erase(it);
        }
}

// Shows again each window menu that holds a changed node at any depth, once per window however
// many of its nodes changed. Menus open as pop-ups are not in m_window_menus and keep the snapshot
// they opened with.
void MenuModule::refresh(const std::vector<std::shared_ptr<MenuNode>>& changed) {
    if (changed.empty())
        return;
    std::vector<std::pair<std::string, MenuSnapshot>> shown;
    {
        // Covers the search and the snapshots but not the showing. An activation that arrived on
        // this thread during the host call could not take the lock a second time.
        std::lock_guard lock(m_mutex);
        for (const auto& [label, menu] : m_window_menus)
            if (std::any_of(changed.begin(), changed.end(),
                            [&](const std::shared_ptr<MenuNode>& n) { return menu->contains(*n); }))
                shown.emplace_back(label, snapshot_menu(*menu));
    }
    // A window that cannot take its menu any more is going away; nothing to tell the page.
    for (auto& [label, snapshot] : shown)
        (void)show_window_menu(label, std::move(snapshot));
}

// Must be called without the lock, and looks the window up again because it may have closed since
// the snapshot was taken.
Result<void> MenuModule::show_window_menu(const std::string& window_label, MenuSnapshot snapshot) {
    const std::optional<platform::WindowId> id = host()->window_by_label(window_label);
    if (!id)
        return fail(ErrorKind::NotFound, "window not found");
    // Shared so that the activation function keeps the snapshot alive as long as the host keeps
    // the function.
    auto shared = std::make_shared<const MenuSnapshot>(std::move(snapshot));
    return host()->set_window_menu(*id, shared->menu, activation(window_label, shared));
}

// Makes the function that the host calls with a command number. It holds the snapshot whose
// numbers the native menu uses, so a pick finds the right node even after the model has changed.
platform::MenuActivation MenuModule::activation(std::string window_label,
                                                std::shared_ptr<const MenuSnapshot> snapshot) {
    // The module lives as long as the application, and so longer than any native menu.
    return [this, label = std::move(window_label), snapshot](std::uint32_t command) {
        // A number without a node is ignored.
        if (std::shared_ptr<MenuNode> node = snapshot->node(command))
            activated(label, node);
    };
}

// Handles one pick in the order model, window menus, built-in action, page. What the later steps
// need is copied under the lock, so that sending to the page does not hold it.
void MenuModule::activated(std::string window_label, std::shared_ptr<MenuNode> node) {
    std::optional<Channel> handler;
    std::string id;
    {
        std::lock_guard lock(m_mutex);
        // The system toggles a check mark as it is picked; the model follows.
        if (node->kind == MenuKind::Check)
            node->checked = !node->checked;
        handler = node->handler;
        id = node->id;
    }
    // A Check may sit in the menus of several windows, so all of them are shown again with the new
    // mark. The kind is const and can be read without the lock.
    if (node->kind == MenuKind::Check)
        refresh({node});
    Host& host = *this->host();
    // Read without the lock because `predefined` is written by make_node alone, before anyone else
    // can see the node. CloseWindow and Quit are carried out here; other items go on to the
    // notification below.
    if (node->kind == MenuKind::Predefined) {
        // Closing goes through the same rules as the close button: a page may keep its window.
        if (node->predefined == PredefinedMenuItem::CloseWindow) {
            // The window may have closed since the pick, in which case there is nothing to do.
            if (const auto window = host.window_by_label(window_label))
                host.request_close(*window);
        } else if (node->predefined == PredefinedMenuItem::Quit) {
            // Asks the windows one by one to close instead of ending the program, so each request
            // goes the same way as CloseWindow.
            for (const std::string& label : host.window_labels())
                if (const auto window = host.window_by_label(label))
                    host.request_close(*window);
        }
    }
    // Gives a JSON string with its quotes, so the id save becomes "save". The replace handler puts
    // a substitute character for invalid UTF-8, where the default would throw out of the host's
    // callback.
    const std::string payload = json(id).dump(-1, ' ', false, json::error_handler_t::replace);
    if (handler)
        handler->send(invoke_response::Json{payload});
    // Sent for each pick, whether or not the item has a handler, with the label of the window the
    // menu belonged to.
    bridge()->emit_page_event(bridge::page_event::kMenu, window_label, payload);
}

}  // namespace velorin::bridge
