/*
 * Reads a call's body into typed arguments and turns results into responses. The CallArgs
 * constructor sorts the body once into an object, nothing, or a malformed shape, and find applies
 * that verdict whenever an argument is asked for. The typed readers go through find, directly or
 * by way of required or optional_string, and then check the JSON type. CallArgs points into the
 * request's body instead of copying it, so the request must outlive it and the pointers it hands
 * out.
 */
#include "bridge/modules/module_args.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velorin::bridge {

std::string invalid_args_message(std::string_view arg, std::string_view command,
                                 std::string_view reason) {
    std::string text = "invalid args `";
    text += arg;
    text += "` for command `";
    text += command;
    text += "`: ";
    text += reason;
    return text;
}

// Returning the bare unexpected lets readers with different success types pass it on directly.
std::unexpected<Error> invalid_args(std::string_view arg, std::string_view command,
                                    std::string_view reason) {
    return std::unexpected(
        Error{ErrorKind::InvalidInput, invalid_args_message(arg, command, reason)});
}

std::unexpected<Error> webview_not_found() {
    return fail(ErrorKind::NotFound, "webview not found");
}

// A wrong shape is only recorded here, because the error text needs an argument's name. An array
// or a bare 5 sets m_malformed, while null leaves both members unset and reads as no arguments.
CallArgs::CallArgs(const InvokeRequest& request, std::string_view command) : m_command(command) {
    if (const auto* json = std::get_if<nlohmann::json>(&request.body)) {
        if (json->is_object())
            m_object = json;
        else if (!json->is_null())
            m_malformed = true;
    } else {
        // Raw bytes: no named arguments can be read from them.
        m_malformed = !std::get<std::vector<std::uint8_t>>(request.body).empty();
    }
}

Result<const nlohmann::json*> CallArgs::find(std::string_view name) const {
    // Must come before the m_object test: a malformed body has no object either, and would
    // otherwise pass as one with its optional arguments absent.
    if (m_malformed)
        return invalid_args(name, m_command, "the arguments must be a JSON object");
    if (!m_object)
        return nullptr;
    auto it = m_object->find(name);
    if (it == m_object->end() || it->is_null())
        return nullptr;
    return &*it;
}

// On success the pointer is never null, so callers dereference it without a test.
Result<const nlohmann::json*> CallArgs::required(std::string_view name) const {
    const nlohmann::json* value = VELORIN_TRY(find(name));
    if (!value)
        return invalid_args(name, m_command, "missing required key " + std::string(name));
    return value;
}

Result<bool> CallArgs::boolean(std::string_view name) const {
    const nlohmann::json* value = VELORIN_TRY(required(name));
    if (!value->is_boolean())
        return invalid_args(name, m_command, "expected a boolean");
    return value->get<bool>();
}

Result<std::string> CallArgs::string(std::string_view name) const {
    const nlohmann::json* value = VELORIN_TRY(required(name));
    if (!value->is_string())
        return invalid_args(name, m_command, "expected a string");
    return value->get<std::string>();
}

// Only an absent or null value gives the empty optional; a value of another type, such as 5, is
// still an error.
Result<std::optional<std::string>> CallArgs::optional_string(std::string_view name) const {
    const nlohmann::json* value = VELORIN_TRY(find(name));
    if (!value)
        return std::optional<std::string>{};
    if (!value->is_string())
        return invalid_args(name, m_command, "expected a string");
    return std::optional<std::string>(value->get<std::string>());
}

// An empty string counts as present and is returned, not replaced by the fallback.
Result<std::string> CallArgs::string_or(std::string_view name, std::string_view fallback) const {
    std::optional<std::string> value = VELORIN_TRY(optional_string(name));
    return value ? std::move(*value) : std::string(fallback);
}

// Integers are accepted and converted, so those beyond 2^53 may be rounded.
Result<double> CallArgs::number(std::string_view name) const {
    const nlohmann::json* value = VELORIN_TRY(find(name));
    if (!value)
        return invalid_args(name, m_command, "missing required key " + std::string(name));
    if (!value->is_number())
        return invalid_args(name, m_command, "expected a number");
    return value->get<double>();
}

Result<std::uint32_t> CallArgs::u32(std::string_view name) const {
    const nlohmann::json* value = VELORIN_TRY(find(name));
    if (!value)
        return invalid_args(name, m_command, "missing required key " + std::string(name));
    constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
    // Tested first because is_number_integer also holds for unsigned values, and one above the
    // int64 range would come out wrong if read as signed.
    if (value->is_number_unsigned()) {
        const auto n = value->get<std::uint64_t>();
        if (n <= kMax)
            return static_cast<std::uint32_t>(n);
    } else if (value->is_number_integer()) {
        const auto n = value->get<std::int64_t>();
        if (n >= 0 && n <= kMax)
            return static_cast<std::uint32_t>(n);
    } else if (value->is_number_float()) {
        // Pages send every number as a double; a whole one is as good as an integer.
        const double d = value->get<double>();
        // The range is checked before the cast, since casting a double that does not fit is
        // undefined. 3.0 gives 3; 3.5 fails because its floor is 3, 4294967296.0 exceeds kMax, and
        // NaN fails the first comparison.
        if (d >= 0 && d <= kMax && std::floor(d) == d)
            return static_cast<std::uint32_t>(d);
    }
    // Numbers that failed their branch's check and values that are no numbers both end here.
    return invalid_args(name, m_command, "expected a whole number from 0 to 4294967295");
}

// All or nothing: one element that is not a string, null included, refuses the whole list. An
// empty array succeeds with an empty vector.
Result<std::vector<std::string>> CallArgs::strings(std::string_view name) const {
    const nlohmann::json* value = VELORIN_TRY(find(name));
    if (!value)
        return invalid_args(name, m_command, "missing required key " + std::string(name));
    if (!value->is_array())
        return invalid_args(name, m_command, "expected an array of strings");
    std::vector<std::string> out;
    for (const nlohmann::json& item : *value) {
        if (!item.is_string())
            return invalid_args(name, m_command, "expected an array of strings");
        out.push_back(item.get<std::string>());
    }
    return out;
}

nlohmann::json position_json(std::int32_t x, std::int32_t y) {
    return {{"x", x}, {"y", y}};
}

// Negative extents become 0, so -5 by 20 is sent as width 0, height 20.
nlohmann::json size_json(std::int32_t width, std::int32_t height) {
    return {{"width", std::max(width, 0)}, {"height", std::max(height, 0)}};
}

// The handler is named because dump's default one throws on invalid UTF-8.
InvokeResponse json_answer(const nlohmann::json& value) {
    return invoke_response::Json{
        value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

InvokeResponse error_answer(const Error& error) {
    return refusal(error.display());
}

InvokeResponse answer(const Result<nlohmann::json>& result) {
    return result ? json_answer(*result) : error_answer(result.error());
}

}  // namespace velorin::bridge
