/*
 * Holds the parts of the menu model that need neither a window nor a page: names of kinds and
 * predefined items, default labels and shortcuts, the accelerator parser and the walks over a
 * node's items. Names are looked up in both directions in the same constant tables.
 * parse_accelerator splits its text into modifiers and a key, and parse_key brings the key to one
 * spelling for the backends. The walks in MenuNode recurse through `items` and end because menus
 * are kept free of cycles when items are added.
 */
#include "bridge/modules/menu_model.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace velorin::bridge {

using platform::MenuAccelerator;
using platform::PredefinedMenuItem;

namespace {

// Matched exactly, case included, so "menu" names no kind. A new MenuKind needs a row here;
// without one its name is empty and pages cannot ask for it.
constexpr std::array<std::pair<MenuKind, std::string_view>, 6> kKindNames{{
    {MenuKind::Menu, "Menu"},
    {MenuKind::MenuItem, "MenuItem"},
    {MenuKind::Predefined, "Predefined"},
    {MenuKind::Submenu, "Submenu"},
    {MenuKind::Check, "Check"},
    {MenuKind::Icon, "Icon"},
}};

// `name` is what pages send and `text` the default label; they differ where the label has spaces,
// as in SelectAll and "Select All".
struct PredefinedEntry {
    PredefinedMenuItem item;
    std::string_view name;
    std::string_view text;
};

constexpr std::array<PredefinedEntry, 18> kPredefined{{
    {PredefinedMenuItem::Separator, "Separator", ""},
    {PredefinedMenuItem::Copy, "Copy", "Copy"},
    {PredefinedMenuItem::Cut, "Cut", "Cut"},
    {PredefinedMenuItem::Paste, "Paste", "Paste"},
    {PredefinedMenuItem::SelectAll, "SelectAll", "Select All"},
    {PredefinedMenuItem::Undo, "Undo", "Undo"},
    {PredefinedMenuItem::Redo, "Redo", "Redo"},
    {PredefinedMenuItem::Minimize, "Minimize", "Minimize"},
    {PredefinedMenuItem::Maximize, "Maximize", "Maximize"},
    {PredefinedMenuItem::Fullscreen, "Fullscreen", "Toggle Full Screen"},
    {PredefinedMenuItem::Hide, "Hide", "Hide"},
    {PredefinedMenuItem::HideOthers, "HideOthers", "Hide Others"},
    {PredefinedMenuItem::ShowAll, "ShowAll", "Show All"},
    {PredefinedMenuItem::Services, "Services", "Services"},
    {PredefinedMenuItem::BringAllToFront, "BringAllToFront", "Bring All to Front"},
    {PredefinedMenuItem::CloseWindow, "CloseWindow", "Close Window"},
    {PredefinedMenuItem::Quit, "Quit", "Quit"},
    {PredefinedMenuItem::About, "About", "About"},
}};

// The sizes are compared first so that std::equal does not read past the end of `b`. The unsigned
// char parameters matter too: std::tolower is undefined for the negative values a plain char can
// give.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Returns a view into the caller's text, which must outlive it. Text of nothing but spaces gives
// an empty view.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

MenuAccelerator ctrl(std::string key, bool shift = false) {
    MenuAccelerator a;
    a.control = true;
    a.shift = shift;
    a.key = std::move(key);
    return a;
}

// Key names as pages write them, and the name the backends are given.
constexpr std::array<std::pair<std::string_view, std::string_view>, 35> kKeyNames{{
    {"Space", "Space"},
    {"Tab", "Tab"},
    {"Enter", "Enter"},
    {"Return", "Enter"},
    {"Escape", "Escape"},
    {"Esc", "Escape"},
    {"Backspace", "Backspace"},
    {"Delete", "Delete"},
    {"Del", "Delete"},
    {"Insert", "Insert"},
    {"Home", "Home"},
    {"End", "End"},
    {"PageUp", "PageUp"},
    {"PageDown", "PageDown"},
    {"Up", "Up"},
    {"ArrowUp", "Up"},
    {"Down", "Down"},
    {"ArrowDown", "Down"},
    {"Left", "Left"},
    {"ArrowLeft", "Left"},
    {"Right", "Right"},
    {"ArrowRight", "Right"},
    {"Plus", "+"},
    {"Minus", "-"},
    {"Equal", "="},
    {"Comma", ","},
    {"Period", "."},
    {"Slash", "/"},
    {"Backslash", "\\"},
    {"Semicolon", ";"},
    {"Quote", "'"},
    {"Backquote", "`"},
    {"BracketLeft", "["},
    {"BracketRight", "]"},
    {"Equals", "="},
}};

// Single characters that are keys as they stand. Each also has a word in kKeyNames, so
// "Ctrl+Comma" and "Ctrl+," give the same key.
constexpr std::string_view kKeyCharacters = "+-=,./\\;'`[]";

// Needs a key that is not empty, because key[0] is read unchecked; parse_accelerator tests for
// that first. Letters come out in upper case ("k" gives "K") and names in their canonical form
// ("esc" gives "Escape").
std::optional<std::string> parse_key(std::string_view key) {
    if (key.size() == 1) {
        const unsigned char c = static_cast<unsigned char>(key[0]);
        if (std::isalnum(c))
            return std::string(1, static_cast<char>(std::toupper(c)));
        if (kKeyCharacters.find(key[0]) != std::string_view::npos)
            return std::string(key);
        return std::nullopt;
    }
    // F1 to F24: "f5" gives "F5", and "F25" is refused. The length limit leaves std::stoi at most
    // two digits, so it cannot overflow. "F05" fails the leading-zero test, goes on to the names
    // and is not found there. A lone "F" was already taken as a letter above.
    if ((key[0] == 'F' || key[0] == 'f') && key.size() <= 3 &&
        std::all_of(key.begin() + 1, key.end(), [](unsigned char c) { return std::isdigit(c); }) &&
        key[1] != '0') {
        const int n = std::stoi(std::string(key.substr(1)));
        if (n >= 1 && n <= 24)
            return "F" + std::to_string(n);
        return std::nullopt;
    }
    for (const auto& [name, canonical] : kKeyNames)
        if (equal_ignoring_case(key, name))
            return std::string(canonical);
    return std::nullopt;
}

}  // namespace

// A kind without a row gives an empty name.
std::string_view menu_kind_name(MenuKind kind) {
    for (const auto& [k, name] : kKindNames)
        if (k == kind)
            return name;
    return "";
}

std::optional<MenuKind> parse_menu_kind(std::string_view name) {
    for (const auto& [k, n] : kKindNames)
        if (n == name)
            return k;
    return std::nullopt;
}

std::string_view predefined_name(PredefinedMenuItem item) {
    for (const PredefinedEntry& e : kPredefined)
        if (e.item == item)
            return e.name;
    return "";
}

// Case counts here, unlike in accelerators: "Copy" is found and "copy" is not.
std::optional<PredefinedMenuItem> parse_predefined(std::string_view name) {
    for (const PredefinedEntry& e : kPredefined)
        if (e.name == name)
            return e.item;
    return std::nullopt;
}

std::string predefined_text(PredefinedMenuItem item, std::string_view product_name) {
    // Handled before the table, whose fixed text cannot carry the product's name: a product called
    // Notes gives "About Notes".
    if (item == PredefinedMenuItem::About)
        return "About " + std::string(product_name);
    for (const PredefinedEntry& e : kPredefined)
        if (e.item == item)
            return std::string(e.text);
    return "";
}

// Items without a case have no shortcut. Redo is Ctrl+Y on Windows and Ctrl+Shift+Z elsewhere.
std::optional<MenuAccelerator> predefined_accelerator(PredefinedMenuItem item) {
    switch (item) {
        case PredefinedMenuItem::Copy:
            return ctrl("C");
        case PredefinedMenuItem::Cut:
            return ctrl("X");
        case PredefinedMenuItem::Paste:
            return ctrl("V");
        case PredefinedMenuItem::SelectAll:
            return ctrl("A");
        case PredefinedMenuItem::Undo:
            return ctrl("Z");
#ifdef _WIN32
        case PredefinedMenuItem::Redo:
            return ctrl("Y");
#else
        case PredefinedMenuItem::Redo:
            return ctrl("Z", true);
#endif
        case PredefinedMenuItem::Fullscreen:
            return MenuAccelerator{.key = "F11"};
        case PredefinedMenuItem::Quit:
            return ctrl("Q");
        default:
            return std::nullopt;
    }
}

// In "CmdOrCtrl+Shift+K" the last plus splits off the key K, and the loop then reads CmdOrCtrl and
// Shift, setting control and shift. The order of modifiers does not matter, and naming one twice
// changes nothing.
Result<MenuAccelerator> parse_accelerator(std::string_view text) {
    const auto bad = [&](std::string what) {
        return fail(ErrorKind::InvalidInput, what + " in accelerator `" + std::string(text) + "`");
    };
    // The key is the last part; "Ctrl++" and "+" name the plus key itself.
    std::string_view modifiers;
    std::string_view key;
    if (trim(text) == "+") {
        key = "+";
    } else if (const std::string_view t = trim(text); t.ends_with("++")) {
        key = "+";
        modifiers = t.substr(0, t.size() - 2);
    } else {
        const std::size_t plus = t.rfind('+');
        // Text without a plus is all key. "Ctrl+" leaves an empty key, which is refused below.
        key = trim(plus == std::string_view::npos ? t : t.substr(plus + 1));
        modifiers = plus == std::string_view::npos ? std::string_view() : t.substr(0, plus);
    }
    if (key.empty())
        return bad("no key");
    MenuAccelerator accelerator;
    const std::optional<std::string> canonical = parse_key(key);
    if (!canonical)
        return bad("unknown key `" + std::string(key) + "`");
    accelerator.key = *canonical;
    while (!modifiers.empty()) {
        const std::size_t plus = modifiers.find('+');
        // For the last modifier `plus` is npos, and substr then takes all that is left; the next
        // statement empties `modifiers`, which ends the loop.
        const std::string_view m = trim(modifiers.substr(0, plus));
        modifiers =
            plus == std::string_view::npos ? std::string_view() : modifiers.substr(plus + 1);
        const auto is = [&](std::initializer_list<std::string_view> names) {
            return std::any_of(names.begin(), names.end(),
                               [&](std::string_view n) { return equal_ignoring_case(m, n); });
        };
        if (is({"Ctrl", "Control", "CmdOrCtrl", "CommandOrControl", "CmdOrControl",
                "CommandOrCtrl"}))
            accelerator.control = true;
        else if (is({"Shift"}))
            accelerator.shift = true;
        else if (is({"Alt", "Option"}))
            accelerator.alt = true;
        else if (is({"Super", "Cmd", "Command", "Meta"}))
            accelerator.super = true;
        else
            return bad("unknown modifier `" + std::string(m) + "`");
    }
    return accelerator;
}

// Counting the node itself is what lets the adding code catch a menu put into itself with the same
// call that catches longer loops.
bool MenuNode::contains(const MenuNode& node) const {
    if (this == &node)
        return true;
    return std::any_of(items.begin(), items.end(),
                       [&](const std::shared_ptr<MenuNode>& item) { return item->contains(node); });
}

// Tests an item before its own items, and all of its subtree before the next sibling. This node's
// own id is not tested.
std::shared_ptr<MenuNode> MenuNode::find(std::string_view wanted) const {
    for (const std::shared_ptr<MenuNode>& item : items) {
        if (item->id == wanted)
            return item;
        if (auto below = item->find(wanted))
            return below;
    }
    return nullptr;
}

}  // namespace velorin::bridge
