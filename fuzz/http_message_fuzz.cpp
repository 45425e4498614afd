// libFuzzer target for HTTP message building (webhost/http_message.h, bridge/ipc_scheme.h): the
// response a handler builds from page-supplied values, its translation for the engine, and the
// bridge's answers with page-supplied failure values.
//
// Input (read in order, see input_reader.h): a status, up to eight headers with page-chosen
// values under names of our own, a body, and a failure value's text. Beyond "no crash", the
// target checks:
//   - the header block has one "name: value\n" line for each sendable header and nothing else,
//     and the engine gets exactly those headers, in order;
//   - a status has a reason phrase of visible text;
//   - find_header agrees with a case-blind search of its own;
//   - the bridge's answer to any failure value is 200 with a body of valid UTF-8 JSON, and to
//     any bytes, those bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/percent_encoding.h"
#include "bridge/ipc_scheme.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/input_reader.h"
#include "webhost/http_message.h"

namespace {

using velorin::fuzz::check;
using namespace velorin::webhost;

constexpr std::string_view kNames[] = {"Content-Type", "Velorin-Custom-Header", "X-Page",
                                       "content-type", "Access-Control-Allow-Origin",
                                       "Content-Security-Policy"};

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool visible(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return false;
    return !text.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velorin::fuzz::InputReader in(data, size);
    HttpResponse response;
    response.status = static_cast<std::uint16_t>(in.number(0, 65535));
    const std::size_t count = in.number(0, 8);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view name = kNames[in.number(0, std::size(kNames) - 1)];
        response.headers.push_back({std::string(name), in.string(256)});
    }
    const std::string body = in.string(1024);
    response.body.assign(body.begin(), body.end());
    const std::string failure_text = in.rest();

    const EngineResponse engine = to_engine_response(response);
    std::string expected_block;
    HttpHeaders expected_headers;
    for (const HttpHeader& h : response.headers) {
        if (!is_sendable_header_value(h.value))
            continue;
        for (const char c : h.value)
            check(c == '\t' || (c >= 0x20 && c < 0x7F), "a sendable value is visible text, space or tab",
                  h.value);
        expected_block += h.name + ": " + h.value + "\n";
        expected_headers.push_back(h);
    }
    check(engine.header_block == expected_block, "the header block", engine.header_block);
    check(engine.headers == expected_headers, "the headers the engine gets");
    check(engine.status == response.status && engine.body == response.body, "status and body pass");
    check(visible(engine.reason) && engine.reason == reason_phrase(response.status),
          "the reason phrase is visible text", engine.reason);

    for (const std::string_view name : kNames) {
        std::optional<std::string_view> expected;
        for (const HttpHeader& h : response.headers)
            if (same_ignoring_case(h.name, name)) {
                expected = h.value;
                break;
            }
        const auto found = find_header(response.headers, name);
        check(found == expected, "find_header differs from a case-blind search", name);
    }

    using namespace velorin::bridge;
    const HttpResponse failure = ipc_answer(invoke_response::Failure{nlohmann::json(failure_text)});
    check(failure.status == 200, "a failure answer is 200");
    const std::string failure_body(failure.body.begin(), failure.body.end());
    check(velorin::base::is_valid_utf8(failure_body), "a failure body is valid UTF-8", failure_body);
    check(nlohmann::json::accept(failure_body), "a failure body is JSON", failure_body);
    if (velorin::base::is_valid_utf8(failure_text))
        check(nlohmann::json::parse(failure_body) == nlohmann::json(failure_text),
              "a failure text of valid UTF-8 arrives unchanged", failure_body);
    const HttpResponse bytes =
        ipc_answer(invoke_response::Bytes{std::vector<std::uint8_t>(body.begin(), body.end())});
    check(bytes.body == response.body, "a bytes answer carries the bytes");
    for (const HttpResponse* r : {&failure, &bytes})
        for (const HttpHeader& h : r->headers)
            check(is_sendable_header_value(h.value), "the bridge's own headers are sendable", h.value);
    return 0;
}
