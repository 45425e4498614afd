// Custom-scheme requests of WebKitGTK: reading them into the core's request form, handing them to
// the core's scheme handlers, and answering on the main context.
#pragma once

#include <glib.h>
#include <webkit2/webkit2.h>

#include "webhost/http_message.h"
#include "webhost/scheme_claim.h"

namespace velorin::platform::gtk {

// The request as the engine gives it: address, method, headers and the whole body.
webhost::EngineRequest read_engine_request(WebKitURISchemeRequest* request);

// Answers the request. Main thread only.
void finish_scheme_request(WebKitURISchemeRequest* request, webhost::EngineResponse response);

// Ends a request that gets no answer of a handler, with an error the page sees as a failed load.
void fail_scheme_request(WebKitURISchemeRequest* request, const char* message);

// Hands the request to `handler`, here on the main thread where the engine gave it over. The
// answer may come from any thread: it reaches WebKit on the main context. A handler that drops
// its responder without answering fails the request.
void hand_to_handler(const webhost::SchemeHandler& handler, webhost::HttpRequest request,
                     WebKitURISchemeRequest* native);

}  // namespace velorin::platform::gtk
