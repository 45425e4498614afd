// libFuzzer target for the window-definition JSON reader (manifest/window_definition_json.h),
// which reads the `options` a page passes to the commands that open a window.
//
// First byte even: the rest is JSON text as a page could send it. First byte odd: the rest builds
// an object from the reader's own key spellings with values of every JSON type (structure-aware,
// so most inputs get past the JSON parser and reach the field readers). Beyond "no crash" and
// "nothing thrown", the target checks:
//   - a refusal is a Parse error (text that is no JSON) or an InvalidInput error (everything
//     else), with a message;
//   - the text and the parsed value give the same verdict (and the same refusal).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_check.h"
#include "fuzz/input_reader.h"
#include "manifest/window_definition_json.h"

namespace {

using nlohmann::json;
using velorin::fuzz::check;

json value(velorin::fuzz::InputReader& in, int depth) {
    switch (in.number(0, depth > 2 ? 6 : 8)) {
        case 0: return nullptr;
        case 1: return in.flag();
        case 2: return static_cast<std::int64_t>(in.number(0, UINT64_MAX));
        case 3: return static_cast<std::uint64_t>(in.number(0, 70000));
        case 4: {
            const std::uint64_t bits = in.number(0, UINT64_MAX);
            double d;
            static_assert(sizeof d == sizeof bits);
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        case 5: return in.string(64);
        case 6: return static_cast<double>(in.number(0, 4000)) / 4.0 - 100.0;
        case 7: {
            json array = json::array();
            for (std::uint64_t n = in.number(0, 17); n > 0; --n)
                array.push_back(value(in, depth + 1));
            return array;
        }
        default: {
            json object = json::object();
            for (std::uint64_t n = in.number(0, 5); n > 0; --n)
                object[in.string(16)] = value(in, depth + 1);
            return object;
        }
    }
}

void check_verdict(const velorin::Result<velorin::manifest::WindowDefinition>& result,
                   std::string_view input) {
    if (!result)
        check(!result.error().message.empty() &&
                  (result.error().kind == velorin::ErrorKind::Parse ||
                   result.error().kind == velorin::ErrorKind::InvalidInput),
              "a refusal is a Parse or InvalidInput error with a message", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velorin::manifest;
    if (size == 0)
        return 0;
    static const std::vector<std::string> keys = window_definition_json_keys();
    try {
        std::string text;
        if ((data[0] & 1) == 0) {
            text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
        } else {
            velorin::fuzz::InputReader in(data + 1, size - 1);
            json object = json::object();
            for (std::uint64_t n = in.number(0, 12); n > 0 && in.remaining() > 0; --n) {
                const std::string& key = keys[in.number(0, keys.size() - 1)];
                object[key] = value(in, 0);
            }
            text = object.dump(-1, ' ', false, json::error_handler_t::replace);
        }
        const auto from_text = window_definition_from_json_text(text);
        check_verdict(from_text, text);
        const json parsed = json::parse(text, nullptr, false);
        if (parsed.is_discarded()) {
            check(!from_text && from_text.error().kind == velorin::ErrorKind::Parse,
                  "text that is no JSON is a Parse error", text);
        } else if (parsed.is_object()) {
            const auto from_value = window_definition_from_json(parsed);
            check(from_value.has_value() == from_text.has_value(),
                  "the text and its value give the same verdict", text);
            if (!from_value)
                check(from_value.error().message == from_text.error().message,
                      "the text and its value give the same refusal", text);
        }
    } catch (const std::exception& e) {
        velorin::fuzz::failure("the reader threw", e.what());
    }
    return 0;
}
