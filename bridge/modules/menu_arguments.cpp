/*
 * Turns the JSON arguments of menu commands into menu nodes, a window or a popup position, or into
 * an error. A node is either looked up by resource id among the calling web view's resources or
 * built from an options object. Building is recursive: make_node passes its items to
 * items_argument, which hands each entry to item_argument, which may call make_node again for a
 * nested entry. New nodes are returned to the caller and are not entered in the resource table
 * here.
 */
#include "bridge/modules/menu_arguments.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "bridge/bridge.h"
#include "bridge/modules/module_args.h"

namespace velorin::bridge {

using nlohmann::json;
using platform::PredefinedMenuItem;
using Call = MenuCall;

namespace {

// An explicit null counts as an absent key. The result points into the object and is valid only as
// long as that stays unchanged.
const json* member(const json& object, std::string_view name) {
    auto it = object.find(name);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// Goes through double, which holds each 32-bit integer exactly, so 3 and 3.0 both give 3, while
// 2.5, -1 and 4294967296 give nothing.
std::optional<std::uint32_t> whole_u32(const json& value) {
    if (!value.is_number())
        return std::nullopt;
    const double d = value.get<double>();
    // The range is tested before the cast, which would be undefined outside it. Written as a
    // negation, the test also turns away NaN.
    if (!(d >= 0 && d <= 4294967295.0) || std::floor(d) != d)
        return std::nullopt;
    return static_cast<std::uint32_t>(d);
}

// The last separator is a word: three kinds read as "Menu, Submenu or Check", two as "Menu or
// Submenu", and one stands alone.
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

// A node of the calling web view named by a rid (and, when the page says it, its kind).
Result<std::shared_ptr<MenuNode>> node_by_rid(const Call& c, ResourceId rid,
                                              const json* stated_kind, std::string_view arg) {
    std::shared_ptr<MenuNode> node =
        VELORIN_TRY(c.module.resources().get<MenuNode>(c.webview_label(), rid));
    // A stated kind is a cross-check and converts nothing: it must be a known name and equal the
    // kind of the node found.
    if (stated_kind) {
        const std::optional<MenuKind> kind = stated_kind->is_string()
                                                 ? parse_menu_kind(stated_kind->get<std::string>())
                                                 : std::nullopt;
        if (!kind)
            return invalid_args(
                arg, c.command(),
                "expected a kind: Menu, MenuItem, Predefined, Submenu, Check or Icon");
        if (*kind != node->kind)
            return invalid_args(arg, c.command(),
                                "resource id " + std::to_string(rid) + " is a " +
                                    std::string(menu_kind_name(node->kind)) + ", not a " +
                                    std::string(menu_kind_name(*kind)));
    }
    return node;
}

Result<void> may_hold(const Call& c, const MenuNode& menu, const MenuNode& item,
                      std::string_view arg) {
    if (item.kind == MenuKind::Menu)
        return invalid_args(arg, c.command(), "a Menu cannot be an item; use a Submenu");
    // If the item already holds the menu, adding it would close a loop, and anything that walks
    // the tree downwards would not come to an end.
    if (item.contains(menu))
        return invalid_args(arg, c.command(), "a menu cannot contain itself");
    return {};
}

// Absent or null gives an empty optional, so the caller can choose a default; a value of another
// type is an error and not silently replaced by that default.
Result<std::optional<std::string>> option_string(const Call& c, const json& options,
                                                 std::string_view key, std::string_view arg) {
    const json* value = member(options, key);
    if (!value)
        return std::optional<std::string>();
    if (!value->is_string())
        return invalid_args(arg, c.command(), std::string(key) + ": expected a string");
    return std::optional<std::string>(value->get<std::string>());
}

// Works as option_string does; numbers and the string "true" are not taken as booleans.
Result<std::optional<bool>> option_bool(const Call& c, const json& options, std::string_view key,
                                        std::string_view arg) {
    const json* value = member(options, key);
    if (!value)
        return std::optional<bool>();
    if (!value->is_boolean())
        return invalid_args(arg, c.command(), std::string(key) + ": expected a boolean");
    return std::optional<bool>(value->get<bool>());
}

Result<PredefinedMenuItem> predefined_option(const Call& c, const json& options,
                                             std::string_view arg) {
    const json* value = member(options, "item");
    if (!value)
        return invalid_args(arg, c.command(), "missing required key item");
    // A name, or an object whose one key is the name (About carries its details there).
    std::optional<PredefinedMenuItem> item;
    // Both "About" and {"About": {...}} name the same item. The value under the key is not read
    // here, and an object with two keys is refused because the name would be ambiguous.
    if (value->is_string())
        item = parse_predefined(value->get<std::string>());
    else if (value->is_object() && value->size() == 1)
        item = parse_predefined(value->begin().key());
    if (!item)
        return invalid_args(arg, c.command(), "item: expected the name of a predefined item");
    return *item;
}

}  // namespace

Result<std::shared_ptr<MenuNode>> target_node(const Call& c,
                                              std::initializer_list<MenuKind> kinds) {
    const ResourceId rid = VELORIN_TRY(c.args.u32("rid"));
    const json* kind = VELORIN_TRY(c.args.find("kind"));
    // Two different mismatches are told apart: a kind stated wrongly by the page is reported
    // against kind, a node that the command cannot work on against rid.
    std::shared_ptr<MenuNode> node = VELORIN_TRY(node_by_rid(c, rid, kind, "kind"));
    if (std::find(kinds.begin(), kinds.end(), node->kind) == kinds.end())
        return invalid_args("rid", c.command(),
                            "resource id " + std::to_string(rid) + " is a " +
                                std::string(menu_kind_name(node->kind)) + ", expected a " +
                                kinds_text(kinds));
    return node;
}

Result<std::shared_ptr<MenuNode>> item_argument(Call& c, const json& value, std::string_view arg,
                                                bool may_create) {
    // An item named by rid; one the page does not hold is an argument that does not fit.
    const auto by_rid = [&](ResourceId rid, const json* kind) -> Result<std::shared_ptr<MenuNode>> {
        // Looked up once ahead of node_by_rid, which would pass on the resource table's own error.
        // This way an unknown id is reported as an invalid argument, with the argument's name.
        if (!c.module.resources().get<MenuNode>(c.webview_label(), rid))
            return invalid_args(arg, c.command(), ResourceTable::invalid_id_message(rid));
        return node_by_rid(c, rid, kind, arg);
    };
    if (const std::optional<std::uint32_t> rid = whole_u32(value))
        return by_rid(*rid, nullptr);
    // In [5, "Submenu"] the 5 is the id and the second element is checked against the node's kind.
    // A pair whose first element is no whole number falls through to the error at the end.
    if (value.is_array() && value.size() == 2)
        if (const std::optional<std::uint32_t> rid = whole_u32(value[0]))
            return by_rid(*rid, &value[1]);
    // When may_create is false, an options object also ends in that error, whose text then leaves
    // options out.
    if (value.is_object() && may_create) {
        // Without a stated kind, the first key present decides, in the order item, items, checked,
        // icon. {text, checked: false, icon} is therefore a Check, as false still counts as
        // present, while checked: null does not. With none of these keys it is a MenuItem.
        std::optional<MenuKind> kind;
        if (const json* named = member(value, "kind")) {
            kind = named->is_string() ? parse_menu_kind(named->get<std::string>()) : std::nullopt;
            if (!kind || *kind == MenuKind::Menu)
                return invalid_args(arg, c.command(),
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
        // An entry carries its own handler among its options; direct callers of make_node pass the
        // handler separately.
        return make_node(c, *kind, value, arg, member(value, "handler"));
    }
    return invalid_args(arg, c.command(),
                        may_create ? "expected an item id, a [rid, kind] pair or item options"
                                   : "expected an item id or a [rid, kind] pair");
}

Result<std::vector<std::shared_ptr<MenuNode>>> items_argument(Call& c, const json* value,
                                                              const MenuNode& menu,
                                                              std::string_view arg) {
    // A null pointer stands for an absent argument; here, unlike for the items option in
    // make_node, the list is required.
    if (!value)
        return invalid_args(arg, c.command(), "missing required key " + std::string(arg));
    if (!value->is_array())
        return invalid_args(arg, c.command(), "expected a list of items");
    std::vector<std::shared_ptr<MenuNode>> items;
    // Nothing is attached to the menu in this loop. The first bad entry ends it with an error, and
    // the items gathered so far are dropped, so the menu is not left half filled.
    for (const json& entry : *value) {
        std::shared_ptr<MenuNode> item = VELORIN_TRY(item_argument(c, entry, arg, true));
        // Needed for looked-up entries as well as new ones, because an id may name a Menu or a
        // submenu that already holds this menu.
        VELORIN_TRY(may_hold(c, menu, *item, arg));
        items.push_back(std::move(item));
    }
    return items;
}

Result<std::shared_ptr<MenuNode>> make_node(Call& c, MenuKind kind, const json& options,
                                            std::string_view arg, const json* handler) {
    if (!options.is_null() && !options.is_object())
        return invalid_args(arg, c.command(), "expected an object of item options");
    // Null options are read as an empty object, so the lookups below need no special case. It is
    // static because o refers to it.
    static const json kNone = json::object();
    const json& o = options.is_object() ? options : kNone;

    const std::optional<std::string> id = VELORIN_TRY(option_string(c, o, "id", arg));
    // The module is asked for an id only when the page gives none.
    auto node = std::make_shared<MenuNode>(kind, id ? *id : c.module.next_id());
    const std::optional<std::string> text = VELORIN_TRY(option_string(c, o, "text", arg));
    // Text is ignored for a Menu, optional for a predefined item and required for the other kinds.
    switch (kind) {
        case MenuKind::Menu:
            break;
        case MenuKind::Predefined: {
            node->predefined = VELORIN_TRY(predefined_option(c, o, arg));
            const Host& manager = *c.host;
            // The product name falls back to the package name when the manifest has none;
            // predefined_text uses it for the default label.
            const std::string product =
                manager.manifest().identity.product_name.value_or(manager.package_info().name);
            node->text = text ? *text : predefined_text(node->predefined, product);
            // Set before the accelerator option is read below, so that for kinds in kWithShortcut
            // a shortcut from the page replaces this default.
            node->accelerator = predefined_accelerator(node->predefined);
            break;
        }
        default:
            if (!text)
                return invalid_args(arg, c.command(), "missing required key text");
            node->text = *text;
    }
    // Kinds outside kEnablable skip this, so an enabled key given for them is neither applied nor
    // checked for its type.
    if (std::find(kEnablable.begin(), kEnablable.end(), kind) != kEnablable.end())
        node->enabled = VELORIN_TRY(option_bool(c, o, "enabled", arg)).value_or(true);
    if (std::find(kWithShortcut.begin(), kWithShortcut.end(), kind) != kWithShortcut.end()) {
        if (const std::optional<std::string> accelerator =
                VELORIN_TRY(option_string(c, o, "accelerator", arg))) {
            // The parser's message is passed on behind the key's name, since arg may stand for a
            // whole list of items.
            Result<platform::MenuAccelerator> parsed = parse_accelerator(*accelerator);
            if (!parsed)
                return invalid_args(arg, c.command(), "accelerator: " + parsed.error().message);
            node->accelerator = std::move(*parsed);
        }
    }
    if (kind == MenuKind::Check)
        node->checked = VELORIN_TRY(option_bool(c, o, "checked", arg)).value_or(false);
    if (kind == MenuKind::Icon)
        if (const json* icon = member(o, "icon"))
            node->icon = VELORIN_TRY(
                image_argument(*icon, c.module.resources(), c.webview_label(), arg, c.command()));
    // The recursive step: entries may be options with items of their own. The new node goes along
    // as the menu they are checked against, and absent or null items leave it empty.
    if (node->holds_items())
        if (const json* items = member(o, "items"))
            node->items = VELORIN_TRY(items_argument(c, items, *node, arg));
    if (handler) {
        // The channel is parsed before the web view is looked up, so a malformed handler is
        // reported as such even when the web view has gone.
        const Result<std::uint32_t> channel = parse_channel_argument_json(*handler);
        if (!channel)
            return invalid_args("handler", c.command(), channel.error().message);
        EvaluateScript evaluate = c.module.evaluators().get(c.webview_label());
        // An empty function means that no evaluator is known for this label, so the handler could
        // not be called back.
        if (!evaluate)
            return webview_not_found();
        node->handler.emplace(*channel, std::move(evaluate), c.module.bridge()->channel_queue());
    }
    return node;
}

// Defaults to the window of the call. The name is resolved to an id at once, so an unknown label
// fails here, and both are returned together.
Result<MenuWindow> window_argument(const Call& c) {
    std::string name = VELORIN_TRY(c.args.string_or("window", c.window_label()));
    const std::optional<platform::WindowId> id = c.host->window_by_label(name);
    if (!id)
        return platform::window_not_found();
    return MenuWindow{*id, std::move(name)};
}

Result<std::optional<platform::PhysicalPosition>> popup_position(const Call& c,
                                                                 platform::WindowId window) {
    const json* at = VELORIN_TRY(c.args.find("at"));
    // Without a position the result is an empty optional, which is a success and not an error.
    if (!at)
        return std::optional<platform::PhysicalPosition>();
    const auto bad = [&] {
        return invalid_args("at", c.command(),
                            "expected {x, y}, {Physical: {x, y}} or {Logical: {x, y}}");
    };
    if (!at->is_object())
        return bad();
    const json* point = at;
    // Stays 1 for {x, y} and for Physical, which are taken as physical pixels. Logical coordinates
    // are multiplied by the window's scale: at 1.5, x = 101 gives 151.5 and rounds to 152. If both
    // keys are present, Physical is used.
    double scale = 1.0;
    if (const json* physical = member(*at, "Physical")) {
        point = physical;
    } else if (const json* logical = member(*at, "Logical")) {
        point = logical;
        // The window is asked for its state only here, so a physical position does not depend on
        // that lookup.
        const std::optional<platform::WindowState> state = c.host->window_state(window);
        if (!state)
            return platform::window_not_found();
        scale = state->scale_factor;
    }
    // The value under Physical or Logical may be anything, so it is tested for being an object
    // before its keys are read.
    const json* x = point->is_object() ? member(*point, "x") : nullptr;
    const json* y = point->is_object() ? member(*point, "y") : nullptr;
    if (!x || !y || !x->is_number() || !y->is_number())
        return bad();
    const double px = std::round(x->get<double>() * scale);
    const double py = std::round(y->get<double>() * scale);
    constexpr double kLimit = 1 << 30;
    // The limit of 2^30 lies well inside the 32-bit range, so the casts below are defined. It is
    // applied after scaling and rounding, to the very values that are cast. Negative positions
    // pass, while NaN and infinity fail.
    if (!(std::abs(px) < kLimit && std::abs(py) < kLimit))
        return bad();
    return std::optional<platform::PhysicalPosition>(
        platform::PhysicalPosition{static_cast<std::int32_t>(px), static_cast<std::int32_t>(py)});
}

}  // namespace velorin::bridge
