// libFuzzer target for the ipc scheme's request decoding (webhost/scheme_claim.h,
// bridge/ipc_scheme.h): the engine's request (method, address, headers, body) claimed for a
// scheme, checked, decoded into a bridge call and decided.
//
// Input, as text: "METHOD ADDRESS\n", then "Name: value\n" header lines up to an empty line, then
// the body. The request is offered under each of the engines' three addressings. The call
// environment grants every call and offers the test module. Beyond "no crash", the target
// checks:
//   - a claimed request that is accepted has a token method and header names, header values
//     without controls but tab, and an address of visible ASCII; the internal address is in the
//     scheme's own form;
//   - every request is answered exactly once, except a decodable POST with the wrong invoke key,
//     which is never answered; OPTIONS gets 200, other methods 405, undecodable POSTs 500 with
//     the decoder's message;
//   - a decoded call has the ids of its headers, its body by content type, and every header
//     given (repeated names joined with ", ");
//   - every answer's headers are sendable.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/http_token.h"
#include "bridge/ipc_scheme.h"
#include "fuzz/fuzz_check.h"
#include "tests/unit/bridge/bridge_fixture.h"
#include "webhost/scheme_claim.h"

namespace {

using namespace velorin;
using velorin::fuzz::check;

webhost::EngineRequest read_request(std::string_view text) {
    webhost::EngineRequest request;
    std::size_t end = text.find('\n');
    const std::string_view first = text.substr(0, end);
    const std::size_t space = first.find(' ');
    request.method = std::string(first.substr(0, space));
    if (space != std::string_view::npos)
        request.address = std::string(first.substr(space + 1));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    while (!text.empty()) {
        end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty())
            break;
        const std::size_t colon = line.find(':');
        std::string_view value = colon == std::string_view::npos ? std::string_view{} : line.substr(colon + 1);
        if (value.starts_with(' '))
            value.remove_prefix(1);
        request.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
    request.body.assign(text.begin(), text.end());
    return request;
}

bool field_value(std::string_view text) {
    for (const char c : text)
        if (c != '\t' && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F))
            return false;
    return true;
}

void check_answer(const webhost::HttpResponse& response) {
    for (const webhost::HttpHeader& h : response.headers)
        check(webhost::is_sendable_header_value(h.value) && base::is_token(h.name),
              "an answer's headers are sendable", h.name + ": " + h.value);
}

void serve(const webhost::HttpRequest& request) {
    static bridge::testing::BridgeEnvironment fixture;
    bridge::IpcSchemeContext context;
    context.window_label = "main";
    context.webview_label = "main";
    context.webview_exists = [] { return true; };
    context.environment = fixture.env;

    const auto decoded = bridge::decode_ipc_request(request);
    if (decoded) {
        check(decoded->url_text == webhost::find_header(request.headers, "Origin"),
              "the call's address is its Origin header", request.uri);
        for (const webhost::HttpHeader& h : request.headers) {
            const auto it = decoded->headers.find(h.name);
            check(it != decoded->headers.end() && it->second.find(h.value) != std::string::npos,
                  "every header given reaches the call", h.name);
        }
        if (const auto* json = std::get_if<nlohmann::json>(&decoded->body))
            check(!json->is_discarded(), "a JSON body is a value");
        else
            check(std::get<std::vector<std::uint8_t>>(decoded->body) == request.body,
                  "a byte body passes unchanged");
    } else {
        check(!decoded.error().message.empty(), "a decoding failure has a message");
    }

    fixture.module->last.reset();
    std::vector<webhost::HttpResponse> answers;
    bridge::handle_ipc_request(request, [&](webhost::HttpResponse r) { answers.push_back(std::move(r)); },
                               context);
    const bool kept = fixture.module->kept.has_value();
    fixture.module->kept.reset();
    for (const webhost::HttpResponse& r : answers)
        check_answer(r);
    if (request.method == "OPTIONS") {
        check(answers.size() == 1 && answers[0].status == 200, "OPTIONS is answered 200", request.uri);
    } else if (request.method != "POST") {
        check(answers.size() == 1 && answers[0].status == 405, "other methods are answered 405",
              request.method);
    } else if (!decoded) {
        check(answers.size() == 1 && answers[0].status == 500 &&
                  std::string(answers[0].body.begin(), answers[0].body.end()) == decoded.error().message,
              "an undecodable call is answered 500 with the reason", decoded.error().message);
    } else if (decoded->invoke_key != bridge::testing::kKey) {
        check(answers.empty() && !fixture.module->last, "a call with a wrong key is dropped", request.uri);
    } else {
        check(answers.size() == (kept ? 0u : 1u), "a call is answered exactly once", request.uri);
        if (!kept)
            check(answers[0].status == 200, "a decided call is answered 200", request.uri);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const webhost::EngineRequest engine =
        read_request(std::string_view(reinterpret_cast<const char*>(data), size));
    static const std::vector<std::string> schemes{"velorin", "ipc"};
    for (const webhost::SchemeAddressing addressing :
         {webhost::SchemeAddressing{webhost::SchemeForm::SchemeHost, false},
          webhost::SchemeAddressing{webhost::SchemeForm::HostSuffix, false},
          webhost::SchemeAddressing{webhost::SchemeForm::HostSuffix, true}}) {
        auto claimed = webhost::claim_request(engine, schemes, addressing);
        if (!claimed)
            continue;
        if (!claimed->request) {
            check(!claimed->request.error().message.empty(), "a refused request has a reason");
            const webhost::EngineResponse bad = webhost::bad_request_response(claimed->request.error());
            check(bad.status == 400, "a request that cannot be read is answered 400");
            continue;
        }
        const webhost::HttpRequest& request = *claimed->request;
        check(base::is_token(request.method), "an accepted method is a token", request.method);
        for (const webhost::HttpHeader& h : request.headers)
            check(base::is_token(h.name) && field_value(h.value), "accepted headers are well formed",
                  h.name);
        check(!request.uri.empty() && request.uri.starts_with(claimed->scheme + "://"),
              "the internal address is in the scheme's own form", request.uri);
        for (const char c : engine.address)
            check(c > 0x20 && c < 0x7F, "an accepted address is visible ASCII", engine.address);
        if (claimed->scheme == "ipc")
            serve(request);
    }
    return 0;
}
