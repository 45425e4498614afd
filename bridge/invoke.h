// What a bridge receiver decodes from a page, the one answer that goes back, and the object that
// delivers it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/url.h"

namespace velorin::bridge {

using InvokeBody = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

struct InvokeRequest {
    std::string command;  // "plugin:window|title", or an application command
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    base::Url url;         // the calling page
    std::string url_text;  // the same address as the receiver got it, before normalisation
    InvokeBody body = nlohmann::json::object();
    std::map<std::string, std::string> headers;
    std::string invoke_key;
};

namespace invoke_response {
struct Json {
    std::string json;  // serialized JSON
};
struct Bytes {
    std::vector<std::uint8_t> bytes;
};
struct Failure {
    nlohmann::json value;  // a refusal is a JSON string
};
}  // namespace invoke_response
using InvokeResponse = std::variant<invoke_response::Json, invoke_response::Bytes, invoke_response::Failure>;

inline InvokeResponse refusal(std::string text) { return invoke_response::Failure{nlohmann::json(std::move(text))}; }

// Takes exactly one response and delivers it by the transport the request came on. Callable from
// any thread; the delivery itself completes on the main thread.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void respond(InvokeResponse response) = 0;
};

// A call that passed the decision: the request, who made it, and where its answer goes.
struct Invoke {
    InvokeRequest request;
    std::string window_label;
    std::string webview_label;
    std::unique_ptr<Responder> responder;

    void resolve(InvokeResponse response) {
        if (responder) std::exchange(responder, nullptr)->respond(std::move(response));
    }
};

}  // namespace velorin::bridge
