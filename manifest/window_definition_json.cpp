/*
 * Turns a JSON object into a window definition by looking each key up in a table that pairs a
 * spelling with a function storing the value in its field. Small readers check one value form each
 * and return either the value or an error; nested records go through the same kind of table. An
 * error starts at the value that was refused and gathers its path on the way out, until the
 * top-level reader makes one message of it. The first error ends the reading, so no partly filled
 * definition is returned. The spelling index is built once, on first use, and shared by later
 * calls.
 */
#include "manifest/window_definition_json.h"

#include "base/percent_encoding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

namespace velorin::manifest {
namespace {

using nlohmann::json;

// Why a value was refused. `path` continues the key into nested values (".radius", "[3]");
// `detail` says what was expected and what was found.
struct ValueError {
    std::string path;
    std::string detail;
};
// Either the value read or the reason for refusing it. Readers report a bad value through this
// type instead of throwing, so callers have to test it before using the value.
template <class T>
using ValueResult = std::expected<T, ValueError>;

// The path starts empty because a reader does not know under which key its value stands; the
// callers that do know add their steps through nested().
std::unexpected<ValueError> refuse(std::string detail) {
    return std::unexpected(ValueError{"", std::move(detail)});
}

// Prefixes `step` to the path of an error from a nested value.
std::unexpected<ValueError> nested(std::string step, ValueError error) {
    // The step goes in front because errors travel from the inside out. A number at index 1 of the
    // effects list is refused with path "", becomes "[1]" in read_elements and ".effects[1]" in
    // read_record, and the top-level reader puts the key `windowEffects` before that.
    return std::unexpected(ValueError{std::move(step) + error.path, std::move(error.detail)});
}

// A value as a message shows it: scalars as written (long strings shortened), containers by kind.
std::string describe(const json& v) {
    switch (v.type()) {
        case json::value_t::object:
            return "an object";
        case json::value_t::array:
            return "an array";
        case json::value_t::number_float:
            // dump() writes NaN and infinities as null, which would make the message claim that a
            // null was found, so these are named in words.
            if (!std::isfinite(v.get<double>()))
                return "a non-finite number";
            break;
        default:
            break;
    }
    // The replacing handler keeps dump() from throwing on strings that are not UTF-8.
    std::string text = v.dump(-1, ' ', false, json::error_handler_t::replace);
    constexpr std::size_t kMaxLength = 48;
    if (text.size() > kMaxLength) {
        // Three bytes are kept back for the dots, so the result stays within 48 bytes. text[cut]
        // is the first byte to be dropped: while it is a UTF-8 continuation byte (10xxxxxx) the
        // cut would split a character, so it moves back. With a two-byte character at 44 and 45,
        // cut goes from 45 to 44 and the whole character is dropped.
        std::size_t cut = kMaxLength - 3;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text.resize(cut);
        text += "...";
    }
    return text;
}

// `expected` is a noun phrase that has to fit after the word "expected": read_bool given the
// number 1 yields "expected a boolean, found 1".
std::unexpected<ValueError> mismatch(std::string_view expected, const json& v) {
    return refuse("expected " + std::string(expected) + ", found " + describe(v));
}

// ---- scalar readers --------------------------------------------------------------------------

ValueResult<bool> read_bool(const json& v) {
    if (!v.is_boolean())
        return mismatch("a boolean", v);
    return v.get<bool>();
}

ValueResult<double> read_number(const json& v) {
    // The type test has to come first, because get<double>() throws on a value that is not a
    // number. Integers pass as well and are converted, so 800 and 800.0 give the same size.
    if (!v.is_number() || !std::isfinite(v.get<double>()))
        return mismatch("a finite number", v);
    return v.get<double>();
}

ValueResult<std::string> read_string(const json& v) {
    if (!v.is_string())
        return mismatch("a string", v);
    return v.get<std::string>();
}

// A JSON integer in 0..max. Parsed non-negative integers are unsigned, built ones may be signed.
ValueResult<std::uint64_t> read_unsigned(const json& v, std::uint64_t max,
                                         std::string_view expected) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= max)
        return v.get<std::uint64_t>();
    // is_number_integer() is true for both integer kinds, hence the extra test that leaves the
    // signed ones. The sign is checked before the cast, since -1 cast to 64 unsigned bits would
    // become a huge value. A float such as 3.0 matches neither branch and is refused even though
    // it is whole.
    if (v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() >= 0 &&
        static_cast<std::uint64_t>(v.get<std::int64_t>()) <= max)
        return static_cast<std::uint64_t>(v.get<std::int64_t>());
    return mismatch(expected, v);
}

ValueResult<std::uint32_t> read_u32(const json& v) {
    auto n = read_unsigned(v, 0xFFFFFFFFu, "an unsigned 32-bit integer");
    if (!n)
        return std::unexpected(std::move(n).error());
    // The limit passed to read_unsigned keeps the value within 32 bits, so the cast loses nothing;
    // read_byte relies on its limit of 255 in the same way.
    return static_cast<std::uint32_t>(*n);
}

ValueResult<std::uint8_t> read_byte(const json& v) {
    auto n = read_unsigned(v, 255, "an integer 0..255");
    if (!n)
        return std::unexpected(std::move(n).error());
    return static_cast<std::uint8_t>(*n);
}

// ---- enumerations ----------------------------------------------------------------------------

template <class E>
struct EnumName {
    std::string_view name;
    E value;
};

// How read_enum compares names. Exact is its default; the title bar style is read with Ignored.
enum class LetterCase { Exact, Ignored };

bool same_text(std::string_view a, std::string_view b, LetterCase letter_case) {
    if (letter_case == LetterCase::Exact)
        return a == b;
    // Equal lengths are a precondition of the loop below, which indexes both texts with the same
    // i.
    if (a.size() != b.size())
        return false;
    // Folds ASCII capitals alone and does not depend on the locale; other bytes have to match
    // exactly.
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// One of the names, as a string. The message lists them: "a", "b" or "c".
template <class E>
ValueResult<E> read_enum(const json& v, std::span<const EnumName<E>> names,
                         LetterCase letter_case = LetterCase::Exact) {
    // A value that is no string skips the search and ends in the same message as an unknown name,
    // so both errors list the accepted names.
    if (v.is_string()) {
        const auto& text = v.get_ref<const std::string&>();
        for (const auto& entry : names)
            if (same_text(text, entry.name, letter_case))
                return entry.value;
    }
    std::string expected;
    // The separator depends on whether the name about to be added is the last. With three names, i
    // = 1 adds ", " and i = 2 adds " or "; with two, i = 1 already adds " or ".
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            expected += i + 1 == names.size() ? " or " : ", ";
        expected += '"' + std::string(names[i].name) + '"';
    }
    return mismatch(expected, v);
}

constexpr EnumName<Theme> kThemes[] = {{"light", Theme::Light}, {"dark", Theme::Dark}};
constexpr EnumName<BackgroundThrottling> kThrottlings[] = {
    {"disabled", BackgroundThrottling::Disabled},
    {"suspend", BackgroundThrottling::Suspend},
    {"throttle", BackgroundThrottling::Throttle},
};
constexpr EnumName<ScrollBarStyle> kScrollBarStyles[] = {
    {"default", ScrollBarStyle::Default},
    {"fluentOverlay", ScrollBarStyle::FluentOverlay},
};
constexpr EnumName<TitleBarStyle> kTitleBarStyles[] = {
    {"Visible", TitleBarStyle::Visible},
    {"Transparent", TitleBarStyle::Transparent},
    {"Overlay", TitleBarStyle::Overlay},
};

ValueResult<Theme> read_theme(const json& v) {
    return read_enum<Theme>(v, kThemes);
}
ValueResult<BackgroundThrottling> read_throttling(const json& v) {
    return read_enum<BackgroundThrottling>(v, kThrottlings);
}
ValueResult<ScrollBarStyle> read_scroll_bar_style(const json& v) {
    return read_enum<ScrollBarStyle>(v, kScrollBarStyles);
}
// These names come from another platform's API, where they are capitalised; configuration
// written in either case is read alike.
ValueResult<TitleBarStyle> read_title_bar_style(const json& v) {
    return read_enum<TitleBarStyle>(v, kTitleBarStyles, LetterCase::Ignored);
}

// ---- lists -----------------------------------------------------------------------------------

// Every element of the array `v` read with `read`; a failure names the element's index.
template <class Read>
auto read_elements(const json& v, Read read)
    -> ValueResult<std::vector<typename decltype(read(v))::value_type>> {
    // The element type is taken from what `read` returns, so read_byte gives a vector of bytes and
    // read_string a vector of strings. `v` must be an array, which the callers check first:
    // indexing another kind of value by number throws.
    std::vector<typename decltype(read(v))::value_type> out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        auto element = read(v[i]);
        // The first refused element ends the reading and the elements gathered so far are dropped.
        if (!element)
            return nested("[" + std::to_string(i) + "]", std::move(element).error());
        out.push_back(std::move(*element));
    }
    return out;
}

ValueResult<std::vector<std::string>> read_string_list(const json& v) {
    if (!v.is_array())
        return mismatch("an array of strings", v);
    return read_elements(v, read_string);
}

ValueResult<std::array<std::uint8_t, 16>> read_16_bytes(const json& v) {
    // The length is settled here because the copy below writes as many bytes as were read into a
    // fixed array of 16; a longer list would run past its end.
    if (!v.is_array() || v.size() != 16)
        return mismatch("an array of 16 integers 0..255", v);
    auto bytes = read_elements(v, read_byte);
    if (!bytes)
        return std::unexpected(std::move(bytes).error());
    std::array<std::uint8_t, 16> out{};
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

// ---- colours ---------------------------------------------------------------------------------

constexpr std::string_view kColorForms =
    "a color (\"#RRGGBB\", \"#RRGGBBAA\" or an array of 3 or 4 integers 0..255)";

std::optional<std::uint8_t> hex_byte(char high, char low) {
    // A negative digit value marks a character that is no hex digit. The high digit counts sixteen
    // times: "1A" gives 1 * 16 + 10 = 26, and "FF" gives 255, the most a byte can hold.
    const int h = base::hex_digit_value(high), l = base::hex_digit_value(low);
    if (h < 0 || l < 0)
        return std::nullopt;
    return static_cast<std::uint8_t>(h * 16 + l);
}

// "#RRGGBB" / "#RRGGBBAA", or [r, g, b] / [r, g, b, a]; an alpha left out is opaque.
ValueResult<Color> read_color(const json& v) {
    // Alpha starts at 255 and is overwritten when a fourth channel is given, which is how the
    // short forms come out opaque.
    std::array<std::uint8_t, 4> channels{0, 0, 0, 255};
    if (v.is_string()) {
        const auto& text = v.get_ref<const std::string&>();
        if ((text.size() != 7 && text.size() != 9) || text[0] != '#')
            return mismatch(kColorForms, v);
        // Channel i takes the characters at 1 + 2i and 2 + 2i, after the '#'. Seven characters
        // give i = 0..2 and nine give i = 0..3, so the length test above keeps both indexes inside
        // the text and i inside the four channels. "#FF8000" becomes 255, 128, 0 with alpha 255.
        for (std::size_t i = 0; i * 2 + 1 < text.size(); ++i) {
            auto byte = hex_byte(text[1 + i * 2], text[2 + i * 2]);
            if (!byte)
                return mismatch(kColorForms, v);
            channels[i] = *byte;
        }
    } else if (v.is_array() && (v.size() == 3 || v.size() == 4)) {
        auto bytes = read_elements(v, read_byte);
        if (!bytes)
            return std::unexpected(std::move(bytes).error());
        // Three elements leave channels[3] as it was; the size test in the branch condition rules
        // out more than four.
        std::copy(bytes->begin(), bytes->end(), channels.begin());
    } else {
        return mismatch(kColorForms, v);
    }
    return Color{channels[0], channels[1], channels[2], channels[3]};
}

// ---- addresses -------------------------------------------------------------------------------

ValueResult<WindowUrl> read_window_url(const json& v) {
    if (!v.is_string())
        return mismatch("a string", v);
    // Every string is accepted here, because one that is no absolute URL is taken as an
    // application path. read_absolute_url has no such fallback and refuses it with the parser's
    // message.
    return classify_window_url(v.get_ref<const std::string&>());
}

ValueResult<base::Url> read_absolute_url(const json& v) {
    if (!v.is_string())
        return mismatch("an absolute URL string", v);
    auto url = base::parse_url(v.get_ref<const std::string&>());
    if (!url)
        return refuse("expected an absolute URL, found " + describe(v) + " (" +
                      url.error().message + ")");
    return std::move(*url);
}

// ---- records ---------------------------------------------------------------------------------

template <class>
struct MemberPointer;
// Splits a pointer to member into the record and the field type, so that assign needs no more than
// the member: &WindowDefinition::x gives WindowDefinition and std::optional<double>. The primary
// template has no body, so anything other than a pointer to member fails to compile.
template <class C, class T>
struct MemberPointer<T C::*> {
    using Record = C;
    using Field = T;
};

template <class T>
constexpr bool kIsOptional = false;
template <class T>
constexpr bool kIsOptional<std::optional<T>> = true;

// Stores what `Read` makes of a value in the field `Member`. JSON null unsets an optional field;
// for any other field it goes to `Read`, which refuses it.
template <auto Member, auto Read>
ValueResult<void> assign(const json& v, typename MemberPointer<decltype(Member)>::Record& record) {
    using Field = typename MemberPointer<decltype(Member)>::Field;
    // Decided at compile time, since reset() exists for optional fields alone. Null is handled
    // before `Read` is called because the readers know nothing of optional fields and would refuse
    // it.
    if constexpr (kIsOptional<Field>) {
        if (v.is_null()) {
            (record.*Member).reset();
            return {};
        }
    }
    // The field is written after the reader has succeeded, so a refused value leaves it as it was.
    // For an optional field the assignment below also makes it engaged.
    auto value = Read(v);
    if (!value)
        return std::unexpected(std::move(value).error());
    record.*Member = std::move(*value);
    return {};
}

// One key of a JSON object and the field it sets.
template <class Record>
struct Key {
    std::string_view name;
    // A plain function pointer: each assign instance for one record has this signature whatever
    // the field's type, which lets fields of different types share one constexpr table.
    ValueResult<void> (*assign)(const json&, Record&);
    bool required = false;
};

// A nested object: only the listed keys, each at most once, the required ones present.
template <class Record>
ValueResult<Record> read_record(const json& v, std::span<const Key<Record>> keys) {
    // Starts from the record's own defaults, so a key that is left out and not required keeps
    // them. `v` must be an object, as the callers make sure: it.key() throws when iterating over
    // an array.
    Record record{};
    for (auto it = v.begin(); it != v.end(); ++it) {
        const Key<Record>* key = nullptr;
        for (const auto& candidate : keys)
            if (candidate.name == it.key())
                key = &candidate;
        // The path stays empty here, so the message places the error at the enclosing record and
        // names the stray key in the detail.
        if (!key)
            return refuse("unknown key `" + it.key() + "`");
        if (auto assigned = key->assign(it.value(), record); !assigned)
            return nested("." + it.key(), std::move(assigned).error());
    }
    // Runs after the loop, so an unknown key or a bad value is reported ahead of a missing one.
    // {"width": 10} for `preventOverflow` ends as "invalid value for `preventOverflow`: missing
    // key `height`".
    for (const auto& key : keys)
        if (key.required && !v.contains(std::string(key.name)))
            return refuse("missing key `" + std::string(key.name) + "`");
    return record;
}

constexpr Key<OverflowMargin> kMarginKeys[] = {
    {"width", assign<&OverflowMargin::width, read_u32>, true},
    {"height", assign<&OverflowMargin::height, read_u32>, true},
};

ValueResult<PreventOverflow> read_prevent_overflow(const json& v) {
    // Both booleans are stored, so `false` leaves the field set to false, which differs from null:
    // assign unsets the field for null without calling this reader.
    if (v.is_boolean())
        return PreventOverflow{v.get<bool>()};
    if (!v.is_object())
        return mismatch("a boolean or an object {\"width\", \"height\"}", v);
    auto margin = read_record<OverflowMargin>(v, kMarginKeys);
    if (!margin)
        return std::unexpected(std::move(margin).error());
    return PreventOverflow{*margin};
}

// A trailing `true` marks a required key. The other three fields are optional, so null for them
// has the same result as leaving the key out.
constexpr Key<WindowEffects> kEffectsKeys[] = {
    {"effects", assign<&WindowEffects::effects, read_string_list>, true},
    {"state", assign<&WindowEffects::state, read_string>},
    {"radius", assign<&WindowEffects::radius, read_number>},
    {"color", assign<&WindowEffects::color, read_color>},
};

ValueResult<WindowEffects> read_window_effects(const json& v) {
    if (!v.is_object())
        return mismatch("an object {\"effects\", \"state\", \"radius\", \"color\"}", v);
    return read_record<WindowEffects>(v, kEffectsKeys);
}

constexpr Key<LogicalPosition> kPositionKeys[] = {
    {"x", assign<&LogicalPosition::x, read_number>, true},
    {"y", assign<&LogicalPosition::y, read_number>, true},
};

ValueResult<LogicalPosition> read_position(const json& v) {
    if (!v.is_object())
        return mismatch("an object {\"x\", \"y\"}", v);
    return read_record<LogicalPosition>(v, kPositionKeys);
}

// ---- the definition's keys -------------------------------------------------------------------

using W = WindowDefinition;

// A boolean key that sets one of the definition's window flags.
template <bool WindowFlags::*Flag>
ValueResult<void> assign_flag(const json& v, W& record) {
    // The flags lie one level down, in WindowDefinition::flags, where a single pointer to a member
    // of the definition cannot reach; hence this function beside assign, with the same signature
    // so that both fit the table. Null is refused, as no flag is optional.
    auto value = read_bool(v);
    if (!value)
        return std::unexpected(std::move(value).error());
    record.flags.*Flag = *value;
    return {};
}

// Canonical spellings, in field order. The other spellings are derived below.
constexpr Key<W> kWindowKeys[] = {
    {"label", assign<&W::label, read_string>},
    {"create", assign<&W::create, read_bool>},
    {"url", assign<&W::url, read_window_url>},
    {"title", assign<&W::title, read_string>},
    {"x", assign<&W::x, read_number>},
    {"y", assign<&W::y, read_number>},
    {"width", assign<&W::width, read_number>},
    {"height", assign<&W::height, read_number>},
    {"minWidth", assign<&W::min_width, read_number>},
    {"minHeight", assign<&W::min_height, read_number>},
    {"maxWidth", assign<&W::max_width, read_number>},
    {"maxHeight", assign<&W::max_height, read_number>},
    {"center", assign<&W::center, read_bool>},
    {"preventOverflow", assign<&W::prevent_overflow, read_prevent_overflow>},
    {"maximized", assign_flag<&WindowFlags::maximized>},
    {"fullscreen", assign_flag<&WindowFlags::fullscreen>},
    {"resizable", assign_flag<&WindowFlags::resizable>},
    {"maximizable", assign_flag<&WindowFlags::maximizable>},
    {"minimizable", assign_flag<&WindowFlags::minimizable>},
    {"closable", assign_flag<&WindowFlags::closable>},
    {"decorations", assign_flag<&WindowFlags::decorations>},
    {"shadow", assign_flag<&WindowFlags::shadow>},
    {"transparent", assign_flag<&WindowFlags::transparent>},
    {"visible", assign_flag<&WindowFlags::visible>},
    {"focus", assign_flag<&WindowFlags::focus>},
    {"focusable", assign_flag<&WindowFlags::focusable>},
    {"alwaysOnTop", assign_flag<&WindowFlags::always_on_top>},
    {"alwaysOnBottom", assign_flag<&WindowFlags::always_on_bottom>},
    {"skipTaskbar", assign_flag<&WindowFlags::skip_taskbar>},
    {"contentProtected", assign_flag<&WindowFlags::content_protected>},
    {"visibleOnAllWorkspaces", assign_flag<&WindowFlags::visible_on_all_workspaces>},
    {"theme", assign<&W::theme, read_theme>},
    {"windowClassname", assign<&W::window_classname, read_string>},
    {"parent", assign<&W::parent, read_string>},
    {"windowEffects", assign<&W::window_effects, read_window_effects>},
    {"userAgent", assign<&W::user_agent, read_string>},
    {"dragDropEnabled", assign<&W::drag_drop_enabled, read_bool>},
    {"additionalBrowserArgs", assign<&W::additional_browser_args, read_string>},
    {"incognito", assign<&W::incognito, read_bool>},
    {"zoomHotkeysEnabled", assign<&W::zoom_hotkeys_enabled, read_bool>},
    {"browserExtensionsEnabled", assign<&W::browser_extensions_enabled, read_bool>},
    {"useHttpsScheme", assign<&W::use_https_scheme, read_bool>},
    {"devtools", assign<&W::devtools, read_bool>},
    {"backgroundColor", assign<&W::background_color, read_color>},
    {"backgroundThrottling", assign<&W::background_throttling, read_throttling>},
    {"javascriptDisabled", assign<&W::javascript_disabled, read_bool>},
    {"proxyUrl", assign<&W::proxy_url, read_absolute_url>},
    {"dataDirectory", assign<&W::data_directory, read_string>},
    {"dataStoreIdentifier", assign<&W::data_store_identifier, read_16_bytes>},
    {"scrollBarStyle", assign<&W::scroll_bar_style, read_scroll_bar_style>},
    {"allowLinkPreview", assign<&W::allow_link_preview, read_bool>},
    {"generalAutofillEnabled", assign<&W::general_autofill_enabled, read_bool>},
    {"titleBarStyle", assign<&W::title_bar_style, read_title_bar_style>},
    {"trafficLightPosition", assign<&W::traffic_light_position, read_position>},
    {"hiddenTitle", assign<&W::hidden_title, read_bool>},
    {"acceptFirstMouse", assign<&W::accept_first_mouse, read_bool>},
    {"tabbingIdentifier", assign<&W::tabbing_identifier, read_string>},
    {"disableInputAccessoryView", assign<&W::disable_input_accessory_view, read_bool>},
    {"activityName", assign<&W::activity_name, read_string>},
    {"createdByActivityName", assign<&W::created_by_activity_name, read_string>},
    {"requestedBySceneIdentifier", assign<&W::requested_by_scene_identifier, read_string>},
};

// The exceptions to "every key of two or more words also has a kebab-case spelling".
constexpr std::string_view kWithoutKebabCase[] = {"windowClassname"};
// Adds a spelling that kebab_case does not produce. `key` must equal a canonical name in
// kWindowKeys exactly, or make_spellings never comes to use the entry.
struct ExtraSpelling {
    std::string_view key;
    std::string_view spelling;
};
constexpr ExtraSpelling kExtraSpellings[] = {
    {"disableInputAccessoryView", "disable_input_accessory_view"},
};

// "minWidth" -> "min-width"; a one-word key comes back unchanged.
std::string kebab_case(std::string_view camel) {
    // Each capital starts a new word, so "alwaysOnTop" becomes "always-on-top". Two capitals in a
    // row would each get a dash, so table names write "Url" and "Https" with one capital.
    std::string out;
    for (char c : camel) {
        if (c >= 'A' && c <= 'Z') {
            out += '-';
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

// The same spellings held twice: a list that keeps their order for callers who want to see them,
// and an index for lookup while reading.
struct Spellings {
    std::vector<std::string> all;  // canonical names in table order, then the aliases
    std::unordered_map<std::string, std::size_t> key_index;  // spelling -> kWindowKeys index
};

Spellings make_spellings() {
    Spellings s;
    auto add = [&s](std::string spelling, std::size_t index) {
        // The index takes its copy first, because the next line moves the string away. emplace
        // keeps an entry that already exists, so a spelling entered earlier would win over a later
        // one.
        s.key_index.emplace(spelling, index);
        s.all.push_back(std::move(spelling));
    };
    // Canonical names get a pass of their own before any alias is added; one joint pass would mix
    // the two in the list and break its promised order.
    for (std::size_t i = 0; i < std::size(kWindowKeys); ++i)
        add(std::string(kWindowKeys[i].name), i);
    for (std::size_t i = 0; i < std::size(kWindowKeys); ++i) {
        std::string_view name = kWindowKeys[i].name;
        bool camel_only = false;
        for (auto exception : kWithoutKebabCase)
            camel_only |= exception == name;
        // A one-word key such as "label" comes back unchanged from kebab_case and is skipped, as
        // it would otherwise be listed twice.
        if (std::string kebab = kebab_case(name); kebab != name && !camel_only)
            add(kebab, i);
        for (const auto& extra : kExtraSpellings)
            if (extra.key == name)
                add(std::string(extra.spelling), i);
    }
    return s;
}

const Spellings& spellings() {
    // Built on the first call and kept until the program ends, so references into it stay valid.
    // The language makes this initialisation happen once even when several threads call at the
    // same time.
    static const Spellings s = make_spellings();
    return s;
}

}  // namespace

Result<WindowDefinition> window_definition_from_json(const json& object) {
    if (!object.is_object())
        return fail(ErrorKind::InvalidInput,
                    "a window definition must be a JSON object, found " + describe(object));
    const auto& index = spellings().key_index;
    WindowDefinition definition;
    // The spelling under which each field was given, to catch one field given under two.
    std::vector<const std::string*> given(std::size(kWindowKeys), nullptr);
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A reference to the key inside `object`, not a copy. Its address can therefore be kept in
        // `given` after the iterator moves on, as long as `object` is not changed during the loop.
        const std::string& spelling = it.key();
        auto found = index.find(spelling);
        if (found == index.end())
            return fail(ErrorKind::InvalidInput,
                        "unknown window definition key `" + spelling + "`");
        std::size_t field = found->second;
        // The field's index is compared, not the spelling, so {"minWidth": 400, "min-width": 500}
        // is refused, and so it would be with equal values. The keys come in sorted order, which
        // puts `min-width` first in the message.
        if (given[field])
            return fail(ErrorKind::InvalidInput,
                        "window definition key `" + std::string(kWindowKeys[field].name) +
                            "` given twice, as `" + *given[field] + "` and `" + spelling + "`");
        given[field] = &spelling;
        // The error's path follows directly on the caller's spelling inside the backquotes: a bad
        // second effect reads "invalid value for `windowEffects.effects[1]`: expected a string,
        // found 5".
        if (auto assigned = kWindowKeys[field].assign(it.value(), definition); !assigned)
            return fail(ErrorKind::InvalidInput, "invalid value for `" + spelling +
                                                     assigned.error().path +
                                                     "`: " + assigned.error().detail);
    }
    return definition;
}

Result<WindowDefinition> window_definition_from_json_text(std::string_view text) {
    json parsed;
    // parse_error derives from json::exception, so its handler has to stand first; in the other
    // order a syntax error would be reported as a number out of range.
    try {
        parsed = json::parse(text);
    } catch (const json::parse_error& e) {
        return fail(ErrorKind::Parse, "the window definition is not valid JSON (error at byte " +
                                          std::to_string(e.byte) + ")");
    } catch (const json::exception&) {
        // A number beyond a double's range (1e309) is well-formed JSON that the parser refuses
        // with an out_of_range exception rather than a parse_error.
        return fail(ErrorKind::Parse, "the window definition holds a number out of range");
    }
    // Valid JSON that is no object gets past the parser and is refused here, so "[1]" gives
    // InvalidInput and not Parse.
    return window_definition_from_json(parsed);
}

std::vector<std::string> window_definition_json_keys() {
    // Returns a copy, so a caller may change its list without touching the shared one.
    return spellings().all;
}

}  // namespace velorin::manifest
