#include "platform/win32/web_resource.h"

#include <shlwapi.h>

#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "webhost/answer_once.h"

namespace velorin::platform::win32 {

webhost::EngineRequest read_engine_request(ICoreWebView2WebResourceRequest* request) {
    webhost::EngineRequest out;
    LPWSTR text = nullptr;
    if (SUCCEEDED(request->get_Uri(&text)))
        out.address = take_co_string(text);
    text = nullptr;
    if (SUCCEEDED(request->get_Method(&text)))
        out.method = take_co_string(text);
    if (out.method.empty())
        out.method = "GET";

    ComPtr<ICoreWebView2HttpRequestHeaders> headers;
    ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
    if (SUCCEEDED(request->get_Headers(&headers)) && headers &&
        SUCCEEDED(headers->GetIterator(&iterator)) && iterator) {
        BOOL has = FALSE;
        while (SUCCEEDED(iterator->get_HasCurrentHeader(&has)) && has) {
            LPWSTR name = nullptr, value = nullptr;
            if (SUCCEEDED(iterator->GetCurrentHeader(&name, &value)))
                out.headers.push_back({take_co_string(name), take_co_string(value)});
            BOOL more = FALSE;
            if (FAILED(iterator->MoveNext(&more)) || !more)
                break;
        }
    }

    ComPtr<IStream> body;
    if (SUCCEEDED(request->get_Content(&body)) && body) {
        std::uint8_t piece[16384];
        for (;;) {
            ULONG read = 0;
            const HRESULT hr = body->Read(piece, sizeof piece, &read);
            if (FAILED(hr) || read == 0)
                break;
            out.body.insert(out.body.end(), piece, piece + read);
            if (hr == S_FALSE)
                break;  // the end of the stream
        }
    }
    return out;
}

Result<ComPtr<ICoreWebView2WebResourceResponse>> make_engine_response(
    ICoreWebView2Environment* environment, const webhost::EngineResponse& response) {
    if (response.body.size() > std::numeric_limits<UINT>::max())
        return fail(ErrorKind::Runtime, "the response body is too large for the engine");
    // No stream at all for an empty body.
    ComPtr<IStream> stream;
    if (!response.body.empty()) {
        stream.Attach(SHCreateMemStream(response.body.data(), static_cast<UINT>(response.body.size())));
        if (!stream)
            return fail(ErrorKind::Os, "SHCreateMemStream failed");
    }
    ComPtr<ICoreWebView2WebResourceResponse> out;
    VELORIN_TRY_HR(environment->CreateWebResourceResponse(
        stream.Get(), response.status, base::utf8_to_utf16(response.reason).c_str(),
        base::utf8_to_utf16(response.header_block).c_str(), &out));
    return out;
}

namespace {

// Puts the response, or failing that the unanswered one; false when neither could be made.
bool put_answer(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args,
                const webhost::EngineResponse& response) {
    auto put = [&](const webhost::EngineResponse& attempt) {
        auto made = make_engine_response(environment, attempt);
        return made && SUCCEEDED(args->put_Response(made->Get()));
    };
    return put(response) || put(webhost::unanswered_response());
}

// A request without a response would be loaded from the network by the engine: it is held open
// instead, by a deferral that is never completed (nor released).
void hold_open(ICoreWebView2WebResourceRequestedEventArgs* args, ComPtr<ICoreWebView2Deferral> deferral) {
    if (!deferral)
        args->GetDeferral(&deferral);
    deferral.Detach();
}

}  // namespace

void answer_now(ICoreWebView2Environment* environment,
                ICoreWebView2WebResourceRequestedEventArgs* args,
                const webhost::EngineResponse& response) {
    if (!put_answer(environment, args, response))
        hold_open(args, nullptr);
}

namespace {

// What a deferred request needs to be answered: created on the main thread, and released there.
struct Pending {
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
    ComPtr<ICoreWebView2Deferral> deferral;

    void complete(const webhost::EngineResponse& response) {
        if (put_answer(environment.Get(), args.Get(), response))
            deferral->Complete();
        else
            hold_open(args.Get(), std::move(deferral));
    }
};

}  // namespace

webhost::SchemeResponder deferred_responder(ComPtr<ICoreWebView2Environment> environment,
                                            ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args,
                                            std::function<void(std::function<void()>)> post_to_main) {
    auto pending = std::make_unique<Pending>();
    pending->environment = std::move(environment);
    pending->args = std::move(args);
    if (FAILED(pending->args->GetDeferral(&pending->deferral)) || !pending->deferral)
        return [](webhost::HttpResponse) {};  // the engine has already moved on
    // The request is completed on the main thread, where it was created, and released there with
    // the task that completes it (which alone owns it); one the handler never answered gets the
    // unanswered answer.
    auto complete_on_main = [post = std::move(post_to_main)](
                                Pending* taken, std::optional<webhost::EngineResponse> response) {
        auto owned = std::shared_ptr<Pending>(taken);
        if (!response)
            response = webhost::unanswered_response();
        post([owned = std::move(owned), response = std::move(*response)] {
            owned->complete(response);
        });
    };
    webhost::AnswerOnce<Pending>::Deliver deliver = std::move(complete_on_main);  // may allocate
    return webhost::answer_once<Pending>(pending.release(), std::move(deliver));
}

}  // namespace velorin::platform::win32
