// The `ipc` custom scheme: the bridge's HTTP transport. A page POSTs a call to
// <ipc origin>/<command> with its ids and the invoke key in headers; the answer comes back as the
// HTTP response.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/call_decision.h"
#include "base/error.h"
#include "bridge/invoke.h"
#include "webhost/http_message.h"
#include "webhost/local_origin.h"

namespace velorin::bridge {

class Bridge;

// The scheme's name.
inline constexpr std::string_view kIpcScheme = "ipc";

// What the receiver of one web view needs besides the request.
struct IpcSchemeContext {
    std::string window_label;
    std::string webview_label;
    // Whether the web view still exists; a request for one that is gone is answered 500.
    std::function<bool()> webview_exists;
    // What the call decision reads.
    std::shared_ptr<const bridge::CallEnvironment> environment;
};

// Decodes a POST into an invoke request. The error's message is the answer's body text.
Result<InvokeRequest> decode_ipc_request(webhost::HttpRequest request);

// The response that carries an invoke response: always 200, the response-status header "ok" or
// "error", and the body as JSON or bytes.
webhost::HttpResponse ipc_answer(InvokeResponse response);

// Answers one request to the scheme: OPTIONS and refused methods at once, decoding failures with
// 500, and everything else through the call decision, now or when the command finishes (or never,
// for a wrong invoke key).
void handle_ipc_request(webhost::HttpRequest request, webhost::SchemeResponder respond,
                        const IpcSchemeContext& context);

// The scheme handler of one web view of the application. The call environment is taken from the
// bridge once, here.
webhost::SchemeHandler make_ipc_scheme_handler(Bridge& bridge, std::string window_label,
                                               std::string webview_label, webhost::SchemeForm form,
                                               std::function<bool()> webview_exists);

}  // namespace velorin::bridge
