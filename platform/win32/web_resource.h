// The custom schemes on WebView2: a request that matched one of our resource filters, read into
// the core's form, and the core's answer turned into the engine's response object. The answer
// may come from any thread; the engine's objects are only touched on the main thread.
#pragma once

#include <WebView2.h>

#include <functional>

#include "platform/win32/com.h"
#include "webhost/http_message.h"
#include "webhost/scheme_claim.h"

namespace velorin::platform::win32 {

// Method, address, headers in order, and the whole body.
webhost::EngineRequest read_engine_request(ICoreWebView2WebResourceRequest* request);

// The response object for `response`: status, reason phrase, the header block exactly as the core
// wrote it, and the body from an in-memory stream.
Result<ComPtr<ICoreWebView2WebResourceResponse>> make_engine_response(
    ICoreWebView2Environment* environment, const webhost::EngineResponse& response);

// Holds a request's deferral until its answer arrives. `post_to_main` runs a task on the main
// thread; the returned responder may be called from any thread, once. A handler that drops its
// responder unanswered gets the core's unanswered_response, so that the engine never goes out to
// the network for an address of ours.
webhost::SchemeResponder deferred_responder(ComPtr<ICoreWebView2Environment> environment,
                                            ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args,
                                            std::function<void(std::function<void()>)> post_to_main);

// Answers a request at once, on the main thread. Should the engine refuse to make that response,
// the core's unanswered_response is put instead; should it refuse that too, the request is held
// open for good rather than left to the network.
void answer_now(ICoreWebView2Environment* environment,
                ICoreWebView2WebResourceRequestedEventArgs* args,
                const webhost::EngineResponse& response);

}  // namespace velorin::platform::win32
