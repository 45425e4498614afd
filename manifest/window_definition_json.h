// Reading a window definition from its JSON form, as a page passes one to the commands that open
// a window (their `options` argument).
//
// Keys are the camelCase field names (`minWidth`, `alwaysOnTop`, ...). Every key of two or more
// words is also accepted in kebab-case (`min-width`, `always-on-top`), except `windowClassname`,
// which has only that spelling; `disableInputAccessoryView` is also accepted as
// `disable_input_accessory_view`. A missing key keeps its default; JSON null for an optional field
// means unset. A key outside the list, a key given under two spellings, and a value of the wrong
// type or out of range are InvalidInput errors that name the key as the caller spelled it.
//
// Value forms:
//   sizes, positions          finite JSON numbers
//   url                       a string: an absolute URL (external for http/https, custom-scheme
//                             otherwise) or else an application path
//   theme                     "light" | "dark"
//   preventOverflow           a boolean, or {"width": u32, "height": u32}
//   backgroundColor           "#RRGGBB" | "#RRGGBBAA" (hex digits of either case), or an array
//                             [r, g, b] | [r, g, b, a] of integers 0..255; alpha defaults to 255
//   backgroundThrottling      "disabled" | "suspend" | "throttle"
//   scrollBarStyle            "default" | "fluentOverlay"
//   titleBarStyle             "Visible" | "Transparent" | "Overlay", letter case ignored
//   proxyUrl                  an absolute URL string (WHATWG URL parser)
//   dataStoreIdentifier       an array of 16 integers 0..255
//   windowEffects             {"effects": [string...], "state"?: string, "radius"?: number,
//                              "color"?: colour as for backgroundColor}; no other keys
//   trafficLightPosition      {"x": number, "y": number}
//
// The reader checks forms, not meaning: the label's characters and its uniqueness are checked
// when the window is created, the parent label when the window is attached to its owner.
// When the JSON text repeats one spelling of a key, the parser keeps the last value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "manifest/window_definition.h"

namespace velorin::manifest {

// The definition that `object` describes. `object` must be a JSON object.
Result<WindowDefinition> window_definition_from_json(const nlohmann::json& object);

// The same from JSON text. Text that is no JSON is a Parse error; nothing is thrown.
// (A distinct name rather than an overload: a string argument converts to both nlohmann::json and
// std::string_view, which would make the call ambiguous.)
Result<WindowDefinition> window_definition_from_json_text(std::string_view text);

// Every spelling the reader accepts, canonical names first in field order, then the aliases.
std::vector<std::string> window_definition_json_keys();

}  // namespace velorin::manifest
