// Custom-scheme requests of WebKitGTK: reading them into the core's request form, running the
// core's scheme handlers on GLib's thread pool, and answering on the main context.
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

// The worker side: handlers run on a GLib thread pool; whatever thread a handler answers on, the
// answer reaches WebKit on the main context.
class SchemeWorkers {
  public:
    SchemeWorkers();
    // Lets the handlers that already run finish; answers they send after the main loop has
    // stopped are dropped with their requests.
    ~SchemeWorkers();
    SchemeWorkers(const SchemeWorkers&) = delete;
    SchemeWorkers& operator=(const SchemeWorkers&) = delete;

    // Hands the request to `handler` on a worker. Keeps a reference on `native` until it is
    // answered.
    void dispatch(webhost::SchemeHandler handler, webhost::HttpRequest request,
                  WebKitURISchemeRequest* native);

    // Runs `handler` here, on the main thread; its answer may still come from any thread.
    static void run_here(const webhost::SchemeHandler& handler, webhost::HttpRequest request,
                         WebKitURISchemeRequest* native);

  private:
    GThreadPool* m_pool = nullptr;
};

}  // namespace velorin::platform::gtk
