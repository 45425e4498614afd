#include "platform/gtk/scheme.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "webhost/answer_once.h"

namespace velorin::platform::gtk {

webhost::EngineRequest read_engine_request(WebKitURISchemeRequest* request) {
    webhost::EngineRequest out;
    if (const char* uri = webkit_uri_scheme_request_get_uri(request))
        out.address = uri;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    out.method = method ? method : "GET";
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(
            headers,
            [](const char* name, const char* value, gpointer data) {
                static_cast<webhost::HttpHeaders*>(data)->push_back({name, value});
            },
            &out.headers);
    }
    // The body is read whole, in pieces of at most 1 KiB, before the handler sees the request.
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
        std::uint8_t piece[1024];
        for (;;) {
            const gssize n = g_input_stream_read(body, piece, sizeof piece, nullptr, nullptr);
            if (n <= 0)
                break;
            out.body.insert(out.body.end(), piece, piece + n);
        }
        g_object_unref(body);
    }
    return out;
}

void finish_scheme_request(WebKitURISchemeRequest* request, webhost::EngineResponse response) {
    // WebKitGTK takes the headers one by one. A header block that is no list of headers (the
    // error text of a request that could not be read) is shown as the body instead.
    if (response.headers.empty() && !response.header_block.empty() && response.body.empty()) {
        response.body.assign(response.header_block.begin(), response.header_block.end());
        response.headers.push_back({"Content-Type", "text/plain"});
    }

    // The body moves into the stream as it is, without a copy.
    auto* body = new std::vector<std::uint8_t>(std::move(response.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(),
        [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, body);
    const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);

    WebKitURISchemeResponse* native = webkit_uri_scheme_response_new(stream, length);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(native, response.status, response.reason.c_str());
    if (auto type = webhost::find_header(response.headers, "Content-Type"))
        webkit_uri_scheme_response_set_content_type(native, std::string(*type).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const webhost::HttpHeader& h : response.headers)
        soup_message_headers_append(headers, h.name.c_str(), h.value.c_str());
    webkit_uri_scheme_response_set_http_headers(native, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, native);
    g_object_unref(native);
}

void fail_scheme_request(WebKitURISchemeRequest* request, const char* message) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

namespace {

// An answer on its way to the main context, with the reference on its request.
struct Completion {
    WebKitURISchemeRequest* request;
    std::optional<webhost::EngineResponse> response;  // none: the handler never answered
};

gboolean complete_on_main(gpointer data) {
    auto* completion = static_cast<Completion*>(data);
    if (completion->response)
        finish_scheme_request(completion->request, std::move(*completion->response));
    else
        fail_scheme_request(completion->request, "the request was not answered");
    return G_SOURCE_REMOVE;
}

void release_completion(gpointer data) {
    auto* completion = static_cast<Completion*>(data);
    g_object_unref(completion->request);
    delete completion;
}

// Hands the request (its reference held since the engine's callback) and the answer to the main
// context, so that WebKit objects are only touched, and released, there. On the main thread (it
// owns the default context while it dispatches) the request is answered at once. Anywhere else the
// answer is queued as an idle source: not through g_main_context_invoke, which would run it on
// this very thread whenever the main thread happens not to hold the context.
void complete_from_any_thread(WebKitURISchemeRequest* request,
                              std::optional<webhost::EngineResponse> response) {
    auto* completion = new Completion{request, std::move(response)};
    if (g_main_context_is_owner(g_main_context_default())) {
        complete_on_main(completion);
        release_completion(completion);
    } else {
        g_idle_add_full(G_PRIORITY_DEFAULT, complete_on_main, completion, release_completion);
    }
}

webhost::SchemeResponder responder_for(WebKitURISchemeRequest* native) {
    return webhost::answer_once(static_cast<WebKitURISchemeRequest*>(g_object_ref(native)),
                                complete_from_any_thread);
}

}  // namespace

void hand_to_handler(const webhost::SchemeHandler& handler, webhost::HttpRequest request,
                     WebKitURISchemeRequest* native) {
    handler(std::move(request), responder_for(native));
}

}  // namespace velorin::platform::gtk
