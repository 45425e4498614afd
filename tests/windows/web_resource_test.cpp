// The custom-scheme answers on WebView2: what reaches the engine's response object, and when.
// The engine's side is played by small COM objects that record what the host did with them.
#include "platform/win32/web_resource.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/win32/com.h"
#include "platform/win32/environment_options.h"

namespace velorin::platform::win32 {
namespace {

// What the host passed when it asked for a response, text converted to UTF-8. It is a plain value,
// so tests can read it after the COM object that carried it is gone.
struct RecordedResponse {
    int status = 0;
    std::string reason;
    std::string headers;
    std::vector<std::uint8_t> body;
};

// Drains a response body from its current position; a null stream is read as an empty body.
std::vector<std::uint8_t> read_all(IStream* stream) {
    std::vector<std::uint8_t> out;
    if (!stream)
        return out;
    std::uint8_t piece[7];  // small, so that a body takes several reads
    ULONG read = 0;
    // Only the bytes actually read are appended. A nine-byte body takes reads of 7 and 2, and a
    // read that yields nothing, or a failing one, ends the loop.
    while (SUCCEEDED(stream->Read(piece, sizeof piece, &read)) && read > 0)
        out.insert(out.end(), piece, piece + read);
    return out;
}

// Carries the record from the environment that made it to the arguments that receive it. Apart
// from the status, its accessors refuse, so the host has to pass everything at creation.
class FakeResponse final : public ComObject<ICoreWebView2WebResourceResponse> {
  public:
    explicit FakeResponse(RecordedResponse r) : ComObject(IID_ICoreWebView2WebResourceResponse), recorded(std::move(r)) {}
    RecordedResponse recorded;
    HRESULT STDMETHODCALLTYPE get_Content(IStream**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* s) override { *s = recorded.status; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR) override { return E_NOTIMPL; }
};

// Plays the engine's factory for responses. Each one it makes stores a copy of the host's input,
// so tests can look at exactly what arrived.
class FakeEnvironment final : public ComObject<ICoreWebView2Environment> {
  public:
    FakeEnvironment() : ComObject(IID_ICoreWebView2Environment) {}
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*) override { return E_NOTIMPL; }
    // Counts down by one with each refused call. At 1 the first response fails and the next
    // succeeds; at 2 both attempts of one request fail.
    int refusals = 0;  // how many of the next responses the engine refuses to make
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                        LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** out) override {
        if (refusals > 0) {
            --refusals;
            return E_INVALIDARG;
        }
        // The stream is read to its end during the call, so the host may release it straight
        // afterwards.
        RecordedResponse r{status, base::utf16_to_utf8(reason), base::utf16_to_utf8(headers), read_all(content)};
        *out = new FakeResponse(std::move(r));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                                                             EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override { return E_NOTIMPL; }
};

// Notes how often it was completed and on which threads it was completed and last released; the
// threading tests are built on these fields.
class FakeDeferral final : public ComObject<ICoreWebView2Deferral> {
  public:
    FakeDeferral() : ComObject(IID_ICoreWebView2Deferral) {}
    int completed = 0;
    std::thread::id completed_on;
    std::thread::id last_release_on;
    HRESULT STDMETHODCALLTYPE Complete() override {
        ++completed;
        completed_on = std::this_thread::get_id();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        // Written before the base class releases, since that call may destroy the object. Each
        // release overwrites the value, so it names the thread of the latest one.
        last_release_on = std::this_thread::get_id();
        return ComObject::Release();
    }
};

// Stands for one intercepted request. It keeps its own reference to the deferral, so a test can
// still inspect the deferral after the host has released it.
class FakeArgs final : public ComObject<ICoreWebView2WebResourceRequestedEventArgs> {
  public:
    FakeArgs() : ComObject(IID_ICoreWebView2WebResourceRequestedEventArgs) { deferral.Attach(new FakeDeferral); }
    ComPtr<FakeDeferral> deferral;
    std::optional<RecordedResponse> response;
    std::thread::id answered_on;
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* r) override {
        // The cast holds only because the responses in these tests come from FakeEnvironment. The
        // record is copied, so it does not depend on the response staying alive.
        response = static_cast<FakeResponse*>(r)->recorded;
        answered_on = std::this_thread::get_id();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
        // The caller receives a reference of its own, and its release must not use up the one held
        // in the member.
        deferral->AddRef();
        *out = deferral.Get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT*) override { return E_NOTIMPL; }
};

// Tasks posted "to the main thread": this test's thread runs them when it says so.
class MainQueue {
  public:
    // The returned function keeps a pointer to this queue, so the queue has to outlive whatever
    // holds the function. It may be called from any thread.
    std::function<void(std::function<void()>)> poster() {
        return [this](std::function<void()> task) {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        };
    }
    std::size_t run() {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(m_mutex);
            // The tasks are taken out under the lock but run without it, so a task may post
            // another without deadlock. That one waits for the next run and is not in the returned
            // count.
            tasks.swap(m_tasks);
        }
        for (auto& t : tasks)
            t();
        return tasks.size();
    }

  private:
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_tasks;
};

// Joins one request, one environment and one main queue. A test answers through the responder,
// then calls main.run() on its own thread to let the posted work reach the fakes.
struct Fixture : ::testing::Test {
    ComPtr<FakeEnvironment> environment{new FakeEnvironment};
    ComPtr<FakeArgs> args{new FakeArgs};
    MainQueue main;

    webhost::SchemeResponder responder() {
        return deferred_responder(ComPtr<ICoreWebView2Environment>(environment.Get()),
                                  ComPtr<ICoreWebView2WebResourceRequestedEventArgs>(args.Get()), main.poster());
    }
    ~Fixture() override {
        // The fakes were created with one reference each, which ComPtr took over without adding.
        environment->Release();
        args->Release();
    }
};

using DeferredResponder = Fixture;

TEST_F(DeferredResponder, AnAnswerFromAWorkerIsGivenToTheEngineOnTheMainThread) {
    webhost::SchemeResponder respond = responder();
    std::thread worker([&] {
        webhost::HttpResponse r;
        r.status = 404;
        // X-Bad holds a line break, which would split the header block into a false extra line.
        // The expected block leaves that header out and keeps the other two in order.
        r.headers = {{"Content-Type", "text/plain"}, {"X-Bad", "a\nb"}, {"Access-Control-Allow-Origin", "*"}};
        // Contains a zero and a 0xff, to show that the body travels by length and is not treated
        // as text.
        r.body = {'g', 'o', 'n', 'e', 0, 0xff, 'x', 'y', 'z'};
        respond(std::move(r));
    });
    // Joined before anything is checked: the answer has been posted by then but not run, so the
    // empty response below shows that the worker itself did not touch the engine.
    worker.join();
    EXPECT_FALSE(args->response) << "answered off the main thread";
    EXPECT_EQ(main.run(), 1u);
    ASSERT_TRUE(args->response);
    EXPECT_EQ(args->answered_on, std::this_thread::get_id());
    EXPECT_EQ(args->response->status, 404);
    EXPECT_EQ(args->response->reason, "Not Found");
    // The core's header block as it is: unsendable values left out, nothing added.
    EXPECT_EQ(args->response->headers, "Content-Type: text/plain\nAccess-Control-Allow-Origin: *\n");
    EXPECT_EQ(args->response->body, (std::vector<std::uint8_t>{'g', 'o', 'n', 'e', 0, 0xff, 'x', 'y', 'z'}));
    EXPECT_EQ(args->deferral->completed, 1);
}

// The engine's objects are touched only on the main thread, released included, even when the main
// thread completes the request before the worker that answered it has returned.
TEST_F(DeferredResponder, TheRequestIsReleasedOnTheMainThreadEvenWhenTheMainThreadIsQuicker) {
    std::thread::id main_id;
    // Plays a main thread that is faster than the worker: the task runs on a new thread and is
    // joined, so it has finished and been destroyed before the post returns to the worker.
    auto quick_main = [&main_id](std::function<void()> task) {
        std::thread main_thread([&main_id, task = std::move(task)]() mutable {
            main_id = std::this_thread::get_id();
            task();
            task = nullptr;  // done with it before the worker's post returns
        });
        main_thread.join();
    };
    webhost::SchemeResponder respond =
        deferred_responder(ComPtr<ICoreWebView2Environment>(environment.Get()),
                           ComPtr<ICoreWebView2WebResourceRequestedEventArgs>(args.Get()), quick_main);
    std::thread worker([&respond] {
        respond(webhost::HttpResponse{});
        // Destroys the responder on the worker. If it still held a reference to the request, the
        // release would happen here and last_release_on would name the wrong thread.
        respond = nullptr;
    });
    // Both threads have ended after this, so main_id and the fake's fields can be read without a
    // lock.
    worker.join();
    EXPECT_EQ(args->deferral->completed, 1);
    EXPECT_EQ(args->deferral->completed_on, main_id);
    EXPECT_EQ(args->deferral->last_release_on, main_id) << "the request was released on the worker";
}

TEST_F(DeferredResponder, ARequestLeftUnansweredGetsAServerErrorRatherThanTheNetwork) {
    { webhost::SchemeResponder dropped = responder(); }
    // Nobody called the responder; destroying it is what posted this single task.
    EXPECT_EQ(main.run(), 1u);
    ASSERT_TRUE(args->response);
    EXPECT_EQ(args->response->status, 500);
    EXPECT_EQ(args->response->reason, "Internal Server Error");
    EXPECT_TRUE(args->response->body.empty());
    EXPECT_EQ(args->deferral->completed, 1);
}

TEST_F(DeferredResponder, OnlyTheFirstAnswerCounts) {
    webhost::SchemeResponder respond = responder();
    webhost::HttpResponse first;
    first.status = 200;
    first.body = {'1'};
    // Passed by copy and not run yet: both answers are given before the main thread gets its turn,
    // so the second has to be turned away when it is given.
    respond(first);
    webhost::HttpResponse second;
    second.status = 403;
    respond(second);
    respond = nullptr;  // and dropping it afterwards adds nothing either
    // One task for two answers and a drop. A second task would mean a second attempt to answer the
    // same request.
    EXPECT_EQ(main.run(), 1u);
    ASSERT_TRUE(args->response);
    EXPECT_EQ(args->response->status, 200);
    EXPECT_EQ(args->deferral->completed, 1);
}

// A request of ours with no response on it would be loaded by the engine from the network
// (http://ipc.localhost/... resolves to this machine): that never happens.
TEST_F(DeferredResponder, AResponseTheEngineRefusesBecomesTheUnansweredOne) {
    // The 200 response is refused and uses up the counter, so the 500 made in its place goes
    // through.
    environment->refusals = 1;
    webhost::SchemeResponder respond = responder();
    webhost::HttpResponse r;
    r.status = 200;
    r.body = {'x'};
    respond(std::move(r));
    main.run();
    ASSERT_TRUE(args->response);
    EXPECT_EQ(args->response->status, 500);
    // The replacement carries none of the headers or body of the answer it stands in for.
    EXPECT_TRUE(args->response->headers.empty());
    EXPECT_EQ(args->deferral->completed, 1);
}

TEST_F(DeferredResponder, WhenNoResponseCanBeMadeTheRequestIsHeldOpen) {
    // Enough to refuse both the answer and the error response that would replace it.
    environment->refusals = 2;
    webhost::SchemeResponder respond = responder();
    respond(webhost::HttpResponse{});
    main.run();
    EXPECT_FALSE(args->response);
    // Completing without a response would hand the request to the network, so the deferral stays
    // open instead.
    EXPECT_EQ(args->deferral->completed, 0);
}

TEST(BadRequestAnswer, CarriesTheErrorTextInPlaceOfTheHeaders) {
    ComPtr<FakeEnvironment> environment{new FakeEnvironment};
    auto made = make_engine_response(environment.Get(),
                                     webhost::bad_request_response(Error{ErrorKind::InvalidInput, "bad method"}));
    ASSERT_TRUE(made);
    // A reference into the fake response, valid as long as `made` holds it.
    const RecordedResponse& r = static_cast<FakeResponse*>(made->Get())->recorded;
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.reason, "Bad Request");
    // Compared with the core's own block rather than a literal, so the wording of the error can
    // change without touching this test.
    EXPECT_EQ(r.headers, webhost::bad_request_response(Error{ErrorKind::InvalidInput, "bad method"}).header_block);
    EXPECT_TRUE(r.body.empty());
    environment->Release();
}

// ---- environment options -------------------------------------------------------------------

TEST(EnvironmentOptions, OfferWhatTheCoreChoseThroughEachInterface) {
    webhost::EngineEnvironment chosen{"--a --b", "de-CH", manifest::ScrollBarStyle::FluentOverlay, true,
                                      "144.0.3719.77"};
    ComPtr<ICoreWebView2EnvironmentOptions> options = make_environment_options(chosen);
    // One pointer serves all three text getters, because each result is turned into a string
    // before the next call overwrites it.
    LPWSTR text = nullptr;
    ASSERT_EQ(options->get_AdditionalBrowserArguments(&text), S_OK);
    EXPECT_EQ(take_co_string(text), "--a --b");
    ASSERT_EQ(options->get_Language(&text), S_OK);
    EXPECT_EQ(take_co_string(text), "de-CH");
    ASSERT_EQ(options->get_TargetCompatibleBrowserVersion(&text), S_OK);
    EXPECT_EQ(take_co_string(text), "144.0.3719.77");
    // Starts at the opposite of the expected value, so the check fails if the getter returns S_OK
    // without writing. The two outputs further down start from other values for the same reason.
    BOOL sso = TRUE;
    ASSERT_EQ(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso), S_OK);
    EXPECT_FALSE(sso);

    // The later options live in interfaces of their own, so they have to be reached by a query, as
    // the engine would do it.
    auto six = VELORIN_QUERY(options.Get(), ICoreWebView2EnvironmentOptions6);
    ASSERT_TRUE(six);
    BOOL extensions = FALSE;
    ASSERT_EQ(six->get_AreBrowserExtensionsEnabled(&extensions), S_OK);
    EXPECT_TRUE(extensions);
    auto eight = VELORIN_QUERY(options.Get(), ICoreWebView2EnvironmentOptions8);
    ASSERT_TRUE(eight);
    COREWEBVIEW2_SCROLLBAR_STYLE style = COREWEBVIEW2_SCROLLBAR_STYLE_DEFAULT;
    ASSERT_EQ(eight->get_ScrollBarStyle(&style), S_OK);
    EXPECT_EQ(style, COREWEBVIEW2_SCROLLBAR_STYLE_FLUENT_OVERLAY);

    // Back from any interface to the same object; an interface it lacks is refused.
    auto back = VELORIN_QUERY(eight.Get(), ICoreWebView2EnvironmentOptions);
    EXPECT_EQ(back.Get(), options.Get());
    EXPECT_FALSE(VELORIN_QUERY(options.Get(), ICoreWebView2EnvironmentOptions2));
}

TEST(HresultText, NamesTheMethodAndTheCodeAsWindowsPrintsIt) {
    // Pieces of source text with the method name expected from each. The first two have further
    // calls among the arguments, which must not be picked; the third has a complete call before
    // the arrow, so stopping at the first parenthesis would wrongly give Get.
    const std::pair<std::string_view, std::string_view> calls[] = {
        {"host->environment->CreateCoreWebView2Controller(container, completed.Get())", "CreateCoreWebView2Controller"},
        {"webview->Navigate(wide(first.text).c_str())", "Navigate"},
        {"options.Get()->put_IsInPrivateModeEnabled(TRUE)", "put_IsInPrivateModeEnabled"},
        {"Plain(x)", "Plain"},
    };
    for (const auto& [call, method] : calls)
        EXPECT_EQ(called_method(call), method) << call;
    // The cast is needed because 0x80070005 does not fit the signed 32-bit HRESULT as a positive
    // number; the text must still show the unsigned hexadecimal form.
    EXPECT_EQ(hresult_text("Navigate", static_cast<HRESULT>(0x80070005)), "Navigate failed (HRESULT 0x80070005)");
}

}  // namespace
}  // namespace velorin::platform::win32
