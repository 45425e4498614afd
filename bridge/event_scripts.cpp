/*
 * Decides which page listeners a host event reaches and builds the JavaScript that registers,
 * removes and runs them. Targets pass between JSON and EventTarget through one table of kinds. The
 * listen script files a handler id under event name and listener id in an object on `window`; the
 * unlisten script deletes that entry and releases the callback. Emission starts from the host's
 * ListenerRegistry, not from the page: matching ids are grouped by web view and handed to the
 * page's dispatcher, so both sides must use the same ids.
 */
#include "bridge/event_scripts.h"

#include <algorithm>
#include <map>

#include "bridge/names.h"
#include "bridge/wire_format.h"

namespace velorin::bridge {

namespace {

bool is_event_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
}

struct KindName {
    EventTarget::Kind kind;
    std::string_view name;
    bool labelled;
};

// Parsing and writing a target both read this table, and `labelled` decides in both whether there
// is a label.
constexpr KindName kKinds[] = {
    {EventTarget::Kind::Any, "Any", false},
    {EventTarget::Kind::AnyLabel, "AnyLabel", true},
    {EventTarget::Kind::App, "App", false},
    {EventTarget::Kind::Window, "Window", true},
    {EventTarget::Kind::Webview, "Webview", true},
    {EventTarget::Kind::WebviewWindow, "WebviewWindow", true},
};

// The search result is dereferenced unchecked, so each enumerator of Kind needs a row in kKinds.
const KindName& kind_entry(EventTarget::Kind kind) {
    return *std::find_if(std::begin(kKinds), std::end(kKinds),
                         [&](const KindName& k) { return k.kind == kind; });
}

// window[<listeners object name>] in script.
std::string listeners_object() {
    return "window[" + json_string_literal(kListenersObject) + "]";
}

// Goes through Object.prototype because the objects made with Object.create(null) below have no
// hasOwnProperty method.
constexpr std::string_view kOwn =
    "const own = (object, key) => Object.prototype.hasOwnProperty.call(object, key); ";

}  // namespace

Result<void> validate_event_name(std::string_view name) {
    // An empty name passes, since all_of holds for an empty range.
    if (std::all_of(name.begin(), name.end(), is_event_name_char))
        return {};
    return fail(
        ErrorKind::InvalidInput,
        "only alphanumeric, '-', '/', ':', '_' permitted for event names: " + std::string(name));
}

Result<EventTarget> event_target_from_json(const nlohmann::json& value) {
    if (value.is_string())
        return EventTarget{EventTarget::Kind::AnyLabel, value.get<std::string>()};
    if (!value.is_object())
        return fail(ErrorKind::InvalidInput, "expected an event target object");
    auto kind = value.find("kind");
    if (kind == value.end() || !kind->is_string())
        return fail(ErrorKind::InvalidInput, "missing the event target's kind");
    const std::string& name = kind->get_ref<const std::string&>();
    auto entry = std::find_if(std::begin(kKinds), std::end(kKinds),
                              [&](const KindName& k) { return k.name == name; });
    if (entry == std::end(kKinds))
        return fail(ErrorKind::InvalidInput, "unknown event target kind " + name);
    EventTarget target{entry->kind, {}};
    // A label sent along with Any or App is dropped, so two such targets still compare equal.
    if (entry->labelled) {
        auto label = value.find("label");
        if (label == value.end() || !label->is_string())
            return fail(ErrorKind::InvalidInput, "missing the event target's label");
        target.label = label->get<std::string>();
    }
    return target;
}

nlohmann::json event_target_to_json(const EventTarget& target) {
    const KindName& entry = kind_entry(target.kind);
    nlohmann::json out = {{"kind", entry.name}};
    if (entry.labelled)
        out["label"] = target.label;
    return out;
}

bool target_matches(const EventTarget& listener, const EventTarget& emitted) {
    using Kind = EventTarget::Kind;
    if (listener.kind == Kind::Any || emitted.kind == Kind::Any)
        return true;
    // App carries no label, so it has to be settled before labels are compared: App against App
    // matches, App against Window "main" does not.
    if (listener.kind == Kind::App || emitted.kind == Kind::App)
        return listener.kind == emitted.kind;
    // Both labelled from here on.
    if (listener.label != emitted.label)
        return false;
    if (listener.kind == Kind::AnyLabel || emitted.kind == Kind::AnyLabel)
        return true;
    if (listener.kind == Kind::WebviewWindow || emitted.kind == Kind::WebviewWindow)
        return true;
    // Only Window and Webview get this far. Window "main" does not hear an event sent to Webview
    // "main", while WebviewWindow "main" has already matched either of them.
    return listener.kind == emitted.kind;
}

std::string emit_script(std::string_view event, std::string_view payload_json,
                        std::span<const std::uint32_t> ids) {
    // Ids 3 and 7 become the array text [3,7].
    std::string id_list = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i)
            id_list += ',';
        id_list += std::to_string(ids[i]);
    }
    id_list += ']';
    std::string out = "(function () { const dispatch = window[";
    out += json_string_literal(kListenersFunction);
    out += "]; if (typeof dispatch === \"function\") dispatch({ event: ";
    out += json_string_literal(event);
    out += ", payload: ";
    // Spliced in unquoted, unlike the event name, so the page sees a value and not a string; text
    // that is no valid expression would stop the whole script from parsing.
    out += payload_json;
    out += " }, ";
    out += id_list;
    out += "); })()";
    return out;
}

std::string listen_script(std::string_view event, std::uint32_t listener_id,
                          const EventTarget& target, std::uint32_t handler_id) {
    const std::string name = json_string_literal(event);
    const std::string store = json_string_literal(kListenersObject);
    std::string out = "(function () { ";
    out += kOwn;
    // Without `configurable` or `writable` the property on `window` can be neither deleted nor
    // reassigned. The null prototype keeps an event called "constructor" from finding an inherited
    // member.
    out += "if (!own(window, " + store + ")) Object.defineProperty(window, " + store +
           ", { value: Object.create(null) }); ";
    out += "const events = " + listeners_object() + "; ";
    out += "if (!own(events, " + name + ")) Object.defineProperty(events, " + name +
           ", { value: Object.create(null), configurable: true }); ";
    // `configurable` is what allows the unlisten script to delete the entry. A label that is not
    // valid UTF-8 is repaired by the replace handler, where a plain dump would throw.
    out += "Object.defineProperty(events[" + name + "], " + std::to_string(listener_id) +
           ", { value: { target: " +
           event_target_to_json(target).dump(-1, ' ', false,
                                             nlohmann::json::error_handler_t::replace) +
           ", handlerId: " + std::to_string(handler_id) + " }, configurable: true }); ";
    out += "})()";
    return out;
}

std::string unlisten_script(std::string_view event, std::uint32_t listener_id) {
    const std::string name = json_string_literal(event);
    const std::string id = std::to_string(listener_id);
    std::string out = "(function () { ";
    out += kOwn;
    out += "const events = " + listeners_object() + "; ";
    // Returning early makes removal harmless when no listen script has run in this page or the
    // entry has already gone.
    out += "if (!events || !own(events, " + name + ")) return; ";
    out += "const listeners = events[" + name + "]; ";
    out += "if (!own(listeners, " + id + ")) return; ";
    // Read before the delete, since the entry holds the handler id needed to unregister the
    // callback.
    out += "const handlerId = listeners[" + id + "].handlerId; ";
    out += "delete listeners[" + id + "]; ";
    out += std::string(kBridgeGlobal) + ".unregisterCallback(handlerId); ";
    out += "})()";
    return out;
}

void emit_to_pages(const ListenerRegistry& listeners, const ScriptEvaluators& evaluators,
                   std::string_view event, const EventTarget& target,
                   std::string_view payload_json) {
    std::map<std::string, std::vector<std::uint32_t>> by_webview;
    // Works on a copy, so the registry's lock is not held while scripts are evaluated. Ids keep
    // their registration order within each web view.
    for (const PageListener& l : listeners.snapshot())
        if (l.event == event && target_matches(l.target, target))
            by_webview[l.webview_label].push_back(l.id);
    for (const auto& [webview, ids] : by_webview)
        evaluators.evaluate(webview, emit_script(event, payload_json, ids));
}

}  // namespace velorin::bridge
