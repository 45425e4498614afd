// Small readers and writers for the texts that travel between a page and the host: header values,
// decimal ids, JSON text and JSON written into scripts.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace velorin::bridge {

// Whether a header value is visible text: printable ASCII, space and tab. Values with other bytes
// (obs-text, RFC 9110 section 5.5) cannot be read as text.
bool is_visible_text(std::string_view value);

// An unsigned 32-bit number written in decimal digits only; nothing for anything else.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text);

// The value of the header called `name` in a request's header map, compared without regard to
// ASCII case (header names are case-insensitive, RFC 9110 section 5.1).
const std::string* find_request_header(const std::map<std::string, std::string>& headers,
                                       std::string_view name);

// The message of a JSON library error without its "[json.exception...] " prefix, the text it
// quotes as read last cut to its last 40 bytes (after "...") when longer.
std::string json_error_text(const std::exception& error);

// Parses JSON text; the error's message is json_error_text of the parser's error.
Result<nlohmann::json> parse_json_text(std::string_view text);

// The JSON text of a value, for a script or a response body. Fails when a string in it is not
// valid UTF-8, which no JSON text can carry.
Result<std::string> write_json_text(const nlohmann::json& value);

// A JSON string literal of `text`; bytes that are not valid UTF-8 become U+FFFD. Safe to place in a
// script as an expression.
std::string json_string_literal(std::string_view text);

}  // namespace velorin::bridge
