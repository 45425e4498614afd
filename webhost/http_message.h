// The HTTP messages of the custom schemes: the request the host hands to a scheme's handler, the
// response the handler gives back, and the form in which a response reaches the web engine.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorin::webhost {

struct HttpHeader {
    std::string name;
    std::string value;
    friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

// In the order they were given or are to be sent; a name may occur more than once.
using HttpHeaders = std::vector<HttpHeader>;

// The value of the first header called `name` (compared without regard to ASCII case).
std::optional<std::string_view> find_header(const HttpHeaders& headers, std::string_view name);

struct HttpRequest {
    std::string method;
    // The address in the scheme's own form: <scheme>://<host>/<path>...
    std::string uri;
    HttpHeaders headers;
    std::vector<std::uint8_t> body;
};

struct HttpResponse {
    std::uint16_t status = 200;
    HttpHeaders headers;
    std::vector<std::uint8_t> body;
};

// Takes the answer to one request. Called exactly once, from any thread.
using SchemeResponder = std::function<void(HttpResponse)>;
// Serves one custom scheme. The host may call it on a worker thread, so it must be thread-safe.
using SchemeHandler = std::function<void(HttpRequest, SchemeResponder)>;

// What the engine is given: status line parts, the header block and the body.
struct EngineResponse {
    std::uint16_t status = 200;
    std::string reason;
    // The headers that made it into the header block, for engines that take them one by one.
    HttpHeaders headers;
    // One "name: value\n" line per header; for a request that could not be read, the error text.
    std::string header_block;
    std::vector<std::uint8_t> body;
};

// The standard reason phrase of `status` (RFC 9110, section 15, and the IANA HTTP Status Code
// Registry); "OK" for a code that has none.
std::string_view reason_phrase(std::uint16_t status);

// Whether a header value may be passed to the engine: visible ASCII, space and tab only.
bool is_sendable_header_value(std::string_view value);

// "name: value\n" for each header whose value is sendable; the others are left out, not escaped.
std::string header_block(const HttpHeaders& headers);

// The responder's translation of a handler's answer.
EngineResponse to_engine_response(HttpResponse response);

}  // namespace velorin::webhost
