// What the command modules share: reading a call's arguments with one error text for arguments
// that do not fit, and turning results into answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "bridge/invoke.h"

namespace velorin::bridge {

// "invalid args `<arg>` for command `<command>`: <reason>": the only wording for a call whose
// arguments do not fit.
std::string invalid_args_message(std::string_view arg, std::string_view command,
                                 std::string_view reason);
std::unexpected<Error> invalid_args(std::string_view arg, std::string_view command,
                                    std::string_view reason);

// "webview not found": a web view label that names no live web view. For a window label that
// names no window, see platform::window_not_found().
std::unexpected<Error> webview_not_found();

// A failure of the argument's content, in the argument's words.
template <class T>
Result<T> about_arg(Result<T> result, std::string_view arg, std::string_view command) {
    if (!result)
        return invalid_args(arg, command, result.error().message);
    return result;
}

// The named arguments of one call: the JSON object the page passed. A call without arguments
// (no body, null, or an empty object) has every argument absent; a body of any other shape makes
// every argument that is asked for invalid.
class CallArgs {
  public:
    CallArgs(const InvokeRequest& request, std::string_view command);

    std::string_view command() const { return m_command; }

    Result<std::string> string(std::string_view name) const;
    Result<std::optional<std::string>> optional_string(std::string_view name) const;
    // The string, or `fallback` when absent (a label argument without which the caller means its
    // own window or web view).
    Result<std::string> string_or(std::string_view name, std::string_view fallback) const;
    // A finite number.
    Result<double> number(std::string_view name) const;
    // A whole number in 0 ... 2^32 - 1.
    Result<std::uint32_t> u32(std::string_view name) const;
    Result<std::vector<std::string>> strings(std::string_view name) const;
    Result<bool> boolean(std::string_view name) const;
    // The argument as JSON, or nothing when absent (a JSON null counts as absent).
    Result<const nlohmann::json*> find(std::string_view name) const;
    // The argument as JSON; "missing required key <name>" when absent.
    Result<const nlohmann::json*> required(std::string_view name) const;

  private:

    const nlohmann::json* m_object = nullptr;
    bool m_malformed = false;
    std::string m_command;
};

// The shapes of positions {x, y} and sizes {width, height}, physical pixels.
nlohmann::json position_json(std::int32_t x, std::int32_t y);
nlohmann::json size_json(std::int32_t width, std::int32_t height);

// A success answer carrying `value` as JSON text. Text that is not valid UTF-8 is answered with
// replacement characters rather than failing the call.
InvokeResponse json_answer(const nlohmann::json& value);
// A failure answer carrying the error's text.
InvokeResponse error_answer(const Error& error);
// Either of the two.
InvokeResponse answer(const Result<nlohmann::json>& result);

}  // namespace velorin::bridge
