// Host events in pages: event-name rules, which listeners an event reaches, and the scripts that
// register, remove and call page listeners.
//
// A page keeps its listeners in the object stored on `window` under the listeners-object name:
// event name -> listener id -> { target, handlerId }, where handlerId is the callback id that runs
// the listener. The page's dispatcher (the function under the listeners-function name) takes
// { event, payload } and the ids of the listeners to run.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "bridge/event_listeners.h"
#include "bridge/script_evaluation.h"

namespace velorin::bridge {

// Letters, digits, '-', '/', ':' and '_' only; anything else fails with
// "only alphanumeric, '-', '/', ':', '_' permitted for event names: <name>".
Result<void> validate_event_name(std::string_view name);

// A target as pages write it: { kind: "Any" | "AnyLabel" | "App" | "Window" | "Webview" |
// "WebviewWindow", label } (the label only for the labelled kinds). A bare string names any
// target with that label.
Result<EventTarget> event_target_from_json(const nlohmann::json& value);
nlohmann::json event_target_to_json(const EventTarget& target);

// Whether a listener registered for `listener` hears an event emitted to `emitted`. Any on either
// side matches everything; AnyLabel matches every labelled target with its label; a window and a
// web view each match themselves and the web view window of the same label; App matches App.
bool target_matches(const EventTarget& listener, const EventTarget& emitted);

// Runs the page listeners `ids` of `event` with the payload (JSON text), when the page has its
// dispatcher.
std::string emit_script(std::string_view event, std::string_view payload_json,
                        std::span<const std::uint32_t> ids);

// Records listener `listener_id` of `event` in the page's listener object, to be run through
// callback `handler_id`.
std::string listen_script(std::string_view event, std::uint32_t listener_id,
                          const EventTarget& target, std::uint32_t handler_id);

// Removes listener `listener_id` of `event` from the page and unregisters its callback.
std::string unlisten_script(std::string_view event, std::uint32_t listener_id);

// Emits `event` to every listening page whose listener's target matches `target`: one emit script
// per web view, with that web view's listener ids. `payload_json` is JSON text.
void emit_to_pages(const ListenerRegistry& listeners, const ScriptEvaluators& evaluators,
                   std::string_view event, const EventTarget& target,
                   std::string_view payload_json);

}  // namespace velorin::bridge
