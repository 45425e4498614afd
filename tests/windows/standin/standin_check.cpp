// Checks the stand-in runtime through Microsoft's real loader, the way the program reaches it: the
// loader must find it, report its version, and hand environment creation to it; the stand-in must
// record what the caller gave it and play an exchange against a caller's handlers.

#include <windows.h>
#include <shlwapi.h>

#include <WebView2.h>
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <type_traits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

using Microsoft::WRL::ComPtr;
using json = nlohmann::json;

namespace {

// Turns an absolute Unix path into one on drive Z:, so "/tmp/a" becomes "Z:\tmp\a". The build's
// paths and the record's path pass through here before they go into environment variables. Each
// byte is widened on its own, so the path has to be plain ASCII.
std::wstring windows_path(std::string unix_path) {
    for (char& c : unix_path)
        if (c == '/')
            c = '\\';
    return L"Z:" + std::wstring(unix_path.begin(), unix_path.end());
}

std::string utf8(const wchar_t* text) {
    if (!text)
        return {};
    // With a length of -1 the count includes the terminator: L"hi" gives n = 3 and a string of 2
    // characters. A failed conversion gives n = 0 and leaves the string empty.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    // Writes n bytes, one more than the string's size. The extra one is the terminator, which
    // lands on the null that std::string already keeps after its last character.
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

const std::filesystem::path kWork = std::filesystem::path(VELORIN_BINARY_DIR) / "tests/windows/standin-check";
const std::filesystem::path kRecord = kWork / "record.jsonl";

// Every line of the record so far.
std::vector<json> record_lines() {
    std::vector<json> out;
    // Opened afresh on every call, so lines added since the last call are seen. A record that does
    // not exist yet reads as no lines.
    std::ifstream in(kRecord);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            out.push_back(json::parse(line));
    return out;
}

// A COM object of one interface whose Invoke runs a function.
template <class I, class... A>
class Handler final : public I {
  public:
    explicit Handler(std::function<HRESULT(A...)> f) : m_f(std::move(f)) {}
    // The pack A has to spell out the interface's own Invoke parameters exactly; otherwise this
    // overrides nothing and the class does not compile.
    HRESULT STDMETHODCALLTYPE Invoke(A... a) override { return m_f(a...); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // Nobody asks a completion handler for more than IUnknown.
        if (iid == IID_IUnknown) {
            *out = this;
            // The pointer handed out is a reference the caller owns and later releases, so it is
            // counted before returning.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // A plain counter without interlocking, which fits handlers that are created, called and
    // released on the test's own thread.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is copied out first because m_refs no longer exists once the object has
        // deleted itself.
        const ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }

  private:
    std::function<HRESULT(A...)> m_f;
    // Starts at one: whoever calls new already owns a reference and has to attach it, not add
    // another.
    ULONG m_refs = 1;
};

// Builds a Handler from a lambda. The type_identity_t keeps the compiler from deducing A from the
// lambda, which is not a std::function and would fail to match, so callers list the Invoke
// parameter types themselves.
template <class I, class... A>
ComPtr<I> handler(std::type_identity_t<std::function<HRESULT(A...)>> f) {
    ComPtr<I> p;
    // Attach takes over the reference the object was born with. A plain assignment would count a
    // second one, and the handler would never be deleted.
    p.Attach(new Handler<I, A...>(std::move(f)));
    return p;
}

// The caller's environment options, as a host gives them.
class Options final : public ICoreWebView2EnvironmentOptions,
                      public ICoreWebView2EnvironmentOptions6,
                      public ICoreWebView2EnvironmentOptions8 {
  public:
    // Each of the three bases has its own vtable, so the cast decides which one the caller gets.
    // IUnknown is answered through the same base every time, because COM compares those pointers
    // to tell whether two interfaces belong to one object.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_ICoreWebView2EnvironmentOptions)
            *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
        else if (iid == IID_ICoreWebView2EnvironmentOptions6)
            *out = static_cast<ICoreWebView2EnvironmentOptions6*>(this);
        else if (iid == IID_ICoreWebView2EnvironmentOptions8)
            *out = static_cast<ICoreWebView2EnvironmentOptions8*>(this);
        else
            return *out = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // One override serves all three bases, so a reference taken through any interface counts
    // towards the same lifetime.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    // These fixed answers are what the test on recorded options expects to find again in the
    // record, so a change here needs the same change there.
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* v) override { return give(L"--a=1 --b", v); }
    // The setters refuse: the options are only ever read by the side that creates the environment.
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* v) override { return give(L"de-CH", v); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
    // The same constant the loader test expects as the runtime's version, so the options ask for
    // exactly the version that is there.
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* v) override {
        return give(VELORIN_STANDIN_VERSION, v);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
    // The comma expression stores the value and then yields S_OK as the return value.
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* v) override { return *v = FALSE, S_OK; }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* v) override { return *v = FALSE, S_OK; }
    HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL) override { return E_NOTIMPL; }
    // This enumerator has the value 1, which is how the record shows it under scroll_bar_style.
    HRESULT STDMETHODCALLTYPE get_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE* v) override {
        return *v = COREWEBVIEW2_SCROLLBAR_STYLE_FLUENT_OVERLAY, S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE) override { return E_NOTIMPL; }

  private:
    // Copies the text into COM task memory, because the caller of such a getter frees the result
    // with CoTaskMemFree. The count includes the terminator: L"de-CH" needs 6 characters, 12
    // bytes.
    static HRESULT give(const wchar_t* text, LPWSTR* out) {
        const std::size_t n = wcslen(text) + 1;
        *out = static_cast<LPWSTR>(CoTaskMemAlloc(n * sizeof(wchar_t)));
        wcscpy(*out, text);
        return S_OK;
    }
    ULONG m_refs = 1;
};

using CreateWithOptions = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using VersionOf = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

// Runs the thread's messages until `done` says so; false after the timeout.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    // A steady clock, so that a change of the system time neither cuts the wait short nor
    // stretches it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is checked before the deadline, so one that is already true succeeds whatever
    // the timeout.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        MSG msg;
        // Empties the queue before `done` is asked again. Callbacks arrive from inside
        // DispatchMessageW on this thread, so the state they set can be read without a lock.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Sleeps until a message comes, but for 10 ms at most: some conditions, such as a new line
        // in the record file, change without any message to wake this thread.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

// Common ground of the tests: the loader, the COM apartment and the record are set up once and
// shared, while each environment gets an exchange script of its own. The record keeps growing from
// test to test, so a test must pick out its own lines.
class StandIn : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::filesystem::create_directories(kWork);
        // Lines left from an earlier run would otherwise be taken for this run's.
        std::filesystem::remove(kRecord);
        // Must be set before the loader is first used. The tests pass no browser folder, and the
        // loader then takes the runtime from this variable.
        SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", windows_path(VELORIN_STANDIN_RUNTIME).c_str());
        SetEnvironmentVariableW(L"VELORIN_STANDIN_RECORD", windows_path(kRecord.string()).c_str());
        // WebView2 needs a single-threaded apartment with a message loop; pump_until supplies the
        // loop.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // The result is not checked here, since the first test asserts it with a message that
        // explains the failure.
        s_loader = LoadLibraryW(L"WebView2Loader.dll");
    }

    // An environment made through the loader, with `exchange` as the stand-in's script.
    ComPtr<ICoreWebView2Environment> environment(ICoreWebView2EnvironmentOptions* options, const json& exchange,
                                                 const wchar_t* folder = L"C:\\profile") {
        const std::filesystem::path file = kWork / "exchange.json";
        // The temporary stream is flushed and closed at the end of this statement, so the script
        // is complete on disk before an environment is created. Each call overwrites the previous
        // script.
        std::ofstream(file) << exchange.dump();
        SetEnvironmentVariableW(L"VELORIN_STANDIN_EXCHANGE", windows_path(file.string()).c_str());
        // The step through void* avoids the compiler warning about casting between unrelated
        // function types.
        auto create = reinterpret_cast<CreateWithOptions>(
            reinterpret_cast<void*>(GetProcAddress(s_loader, "CreateCoreWebView2EnvironmentWithOptions")));
        EXPECT_NE(create, nullptr);
        ComPtr<ICoreWebView2Environment> env;
        // Stands for "not called yet": the wait below ends as soon as the handler stores something
        // else.
        HRESULT result = E_PENDING;
        auto h = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
            [&](HRESULT hr, ICoreWebView2Environment* e) {
                result = hr;
                // Assigning to the ComPtr adds a reference, which keeps the environment alive
                // after the callback returns.
                env = e;
                return S_OK;
            });
        EXPECT_EQ(create(nullptr, folder, options, h.Get()), S_OK);
        // Creation is asynchronous. The S_OK above only says that the request was accepted; the
        // outcome reaches the handler while messages are pumped.
        EXPECT_TRUE(pump_until([&] { return result != E_PENDING; }));
        EXPECT_EQ(result, S_OK);
        // Null when creation failed, because the expectations above do not stop the test. Callers
        // therefore assert the result before they use it.
        return env;
    }

    static HMODULE s_loader;
};
HMODULE StandIn::s_loader = nullptr;

TEST_F(StandIn, LoaderFindsItAndReportsTheSdkTargetVersion) {
    ASSERT_NE(s_loader, nullptr) << "WebView2Loader.dll is not beside the test";
    auto version_of = reinterpret_cast<VersionOf>(
        reinterpret_cast<void*>(GetProcAddress(s_loader, "GetAvailableCoreWebView2BrowserVersionString")));
    ASSERT_NE(version_of, nullptr);
    LPWSTR version = nullptr;
    // A null folder leaves the choice to the environment variable set for the suite.
    ASSERT_EQ(version_of(nullptr, &version), S_OK);
    EXPECT_EQ(utf8(version), utf8(VELORIN_STANDIN_VERSION));
    CoTaskMemFree(version);
}

TEST_F(StandIn, RecordsTheFolderAndTheOptionsTheCallerGave) {
    ComPtr<Options> options;
    // Attached, since the new object already carries its first reference.
    options.Attach(new Options);
    ComPtr<ICoreWebView2Environment> env = environment(options.Get(), json::object(), L"C:\\users\\x\\data");
    ASSERT_TRUE(env);
    // Every version of the environment the host may ask for is there.
    const IID* versions[] = {&IID_ICoreWebView2Environment2, &IID_ICoreWebView2Environment5,
                             &IID_ICoreWebView2Environment10};
    for (const IID* iid : versions) {
        // Used merely as an owner that releases each interface at the end of the round; nothing is
        // called through it.
        ComPtr<IUnknown> v;
        EXPECT_EQ(env->QueryInterface(*iid, reinterpret_cast<void**>(v.GetAddressOf())), S_OK);
    }
    env.Reset();
    // Stays null if no creation was recorded. The loop overwrites it on each match, so it ends up
    // with the latest creation even when other tests have written theirs before.
    json created;
    for (const json& line : record_lines())
        if (line.value("method", "") == "CreateWebViewEnvironmentWithOptionsInternal")
            created = line["args"];
    ASSERT_FALSE(created.is_null());
    EXPECT_EQ(created["user_data_folder"], "C:\\users\\x\\data");
    const json expected = {{"additional_browser_arguments", "--a=1 --b"},
                           {"language", "de-CH"},
                           {"target_compatible_browser_version", utf8(VELORIN_STANDIN_VERSION)},
                           {"allow_single_sign_on_using_os_primary_account", false},
                           {"are_browser_extensions_enabled", false},
                           {"scroll_bar_style", 1}};
    // The whole object is compared, so an extra or missing option fails the test as well as a
    // wrong value. The order of the keys plays no part.
    EXPECT_EQ(created["options"], expected);

    // No options at all is recorded as such.
    ASSERT_TRUE(environment(nullptr, json::object()));
    // The second creation has added a line of its own after the first; the last match again wins
    // and replaces the earlier value.
    for (const json& line : record_lines())
        if (line.value("method", "") == "CreateWebViewEnvironmentWithOptionsInternal")
            created = line["args"];
    EXPECT_TRUE(created["options"].is_null());
}

// A caller's window with one web view, and handlers that act like a host's.
TEST_F(StandIn, PlaysTheExchangeAgainstTheCallersHandlers) {
    const json exchange = {
        {"captures", {{{"name", "secret"}, {"after", "const secret = \""}, {"until", "\""}}}},
        {"steps",
         {{{"kind", "resource"}, {"label", "answered later"}, {"uri", "http://app.localhost/a?${secret}"},
           {"headers", json::array({json::array({"X-One", "1"}), json::array({"x-one", "2"})})}, {"body", "ping"}},
          {{"kind", "resource"}, {"label", "no filter"}, {"uri", "https://elsewhere.example/"}},
          {{"kind", "resource"}, {"label", "worker"}, {"uri", "http://app.localhost/w"}, {"source_kind", "service_worker"}},
          {{"kind", "resource"}, {"label", "never answered"}, {"uri", "http://app.localhost/never"}, {"timeout_ms", 300}},
          {{"kind", "web_message"}, {"source", "http://app.localhost/"}, {"message", "hello"}, {"await_scripts", 1}},
          {{"kind", "web_message"}, {"message", "again"}, {"await_script_text", "answer("}},
          {{"kind", "navigation"}, {"uri", "https://refused.example/"}},
          {{"kind", "new_window"}, {"uri", "https://popup.example/"}},
          {{"kind", "window_close_requested"}}}}};
    ComPtr<ICoreWebView2Environment> env = environment(nullptr, exchange);
    ASSERT_TRUE(env);

    // A bare top-level window that is never shown; it only has to exist as the parent in which the
    // controller puts its container.
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"StandInCheckParent";
    RegisterClassW(&wc);
    HWND parent = CreateWindowExW(0, wc.lpszClassName, L"check", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                                  nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(parent);

    ComPtr<ICoreWebView2Controller> controller;
    auto on_controller = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
        [&](HRESULT, ICoreWebView2Controller* c) {
            controller = c;
            return S_OK;
        });
    ASSERT_EQ(env->CreateCoreWebView2Controller(parent, on_controller.Get()), S_OK);
    // The controller too arrives through its handler, so nothing below may run before this wait
    // has ended.
    ASSERT_TRUE(pump_until([&] { return controller != nullptr; }));
    EXPECT_NE(GetWindow(parent, GW_CHILD), nullptr) << "no container window inside the parent";

    ComPtr<ICoreWebView2> webview;
    ASSERT_EQ(controller->get_CoreWebView2(&webview), S_OK);
    ComPtr<ICoreWebView2_22> webview22;
    ASSERT_EQ(webview->QueryInterface(IID_ICoreWebView2_22, reinterpret_cast<void**>(webview22.GetAddressOf())), S_OK);
    // The pattern and the source kind both have to fit. The first step meets both, "no filter"
    // fails on the address, and "worker" has a fitting address but comes from a service worker.
    ASSERT_EQ(webview22->AddWebResourceRequestedFilterWithRequestSourceKinds(
                  L"http://app.*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT),
              S_OK);
    // Has to come before Navigate: the first step's address is filled from this text.
    webview->AddScriptToExecuteOnDocumentCreated(L"const secret = \"s3\";", nullptr);

    // One token is reused and overwritten by each registration, because no handler is ever
    // removed.
    EventRegistrationToken token;
    // Declared outside the handler so that the deferral outlives the call and can be completed
    // later from the test body.
    ComPtr<ICoreWebView2Deferral> held;
    std::vector<std::string> seen_headers;
    webview->add_WebResourceRequested(
        handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>(
            [&](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                ComPtr<ICoreWebView2WebResourceRequest> request;
                args->get_Request(&request);
                LPWSTR uri = nullptr;
                request->get_Uri(&uri);
                const std::string address = utf8(uri);
                CoTaskMemFree(uri);
                if (address.ends_with("/never")) {
                    // The deferral is taken and let go without Complete, and no response is set.
                    // This is the request whose step has to end through its 300 ms timeout.
                    ComPtr<ICoreWebView2Deferral> forgotten;
                    args->GetDeferral(&forgotten);
                    return S_OK;
                }
                ComPtr<ICoreWebView2HttpRequestHeaders> headers;
                request->get_Headers(&headers);
                ComPtr<ICoreWebView2HttpHeadersCollectionIterator> it;
                // Asked for in a third spelling: the lookup ignores case and must yield both X-One
                // and x-one, in the order sent and as they were written.
                headers->GetHeaders(L"X-ONE", &it);
                for (BOOL has = FALSE; SUCCEEDED(it->get_HasCurrentHeader(&has)) && has; it->MoveNext(&has)) {
                    LPWSTR name = nullptr, value = nullptr;
                    it->GetCurrentHeader(&name, &value);
                    seen_headers.push_back(utf8(name) + "=" + utf8(value));
                    CoTaskMemFree(name);
                    CoTaskMemFree(value);
                }
                ComPtr<ICoreWebView2WebResourceResponse> response;
                ComPtr<IStream> body;
                // Five bytes: the four letters and 0xff, without the literal's terminator. The
                // 0xff makes the body invalid UTF-8, so the record can only carry it as base64.
                // Attach takes over the reference the function returns.
                body.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>("pong\xff"), 5));
                env->CreateWebResourceResponse(body.Get(), 201, L"Made", L"A: 1\r\nB: two words", &response);
                args->put_Response(response.Get());
                // Answered a little later, as a host does for calls that finish elsewhere.
                args->GetDeferral(&held);
                return S_OK;
            }).Get(),
        &token);
    // Counts the messages handled; the script has two web_message steps, hence the 2 expected at
    // the end.
    int scripts = 0;
    webview->add_WebMessageReceived(
        handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>(
            [&](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs*) {
                ++scripts;
                // Run from inside the handler, so the script is already there when the message
                // step begins to wait, whether by count or by the text "answer(".
                return sender->ExecuteScript(L"answer()", nullptr);
            }).Get(),
        &token);
    webview->add_NavigationStarting(
        handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
            [&](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                LPWSTR uri = nullptr;
                args->get_Uri(&uri);
                const bool refuse = utf8(uri).starts_with("https://refused.");
                CoTaskMemFree(uri);
                return refuse ? args->put_Cancel(TRUE) : S_OK;
            }).Get(),
        &token);
    // Marks the request as handled without supplying a window, which the record must show as
    // handled true and new_window false.
    webview->add_NewWindowRequested(
        handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
            [&](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) { return args->put_Handled(TRUE); })
            .Get(),
        &token);
    bool close_requested = false;
    webview->add_WindowCloseRequested(
        handler<ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>(
            [&](ICoreWebView2*, IUnknown* args) {
                // Becomes true only if the event came with null arguments, so one flag checks both
                // the call and its argument.
                close_requested = args == nullptr;
                return S_OK;
            }).Get(),
        &token);

    // Taken after the setup and before Navigate, so that lines from earlier tests and from
    // creating this web view are left out of the checks.
    const std::size_t before = record_lines().size();
    ASSERT_EQ(webview->Navigate(L"https://app.example/"), S_OK);
    // The first answer is held until the host lets go of its deferral.
    ASSERT_TRUE(pump_until([&] { return held != nullptr; }));
    // The condition is never true, so this simply pumps messages for 200 ms with the deferral
    // still open. The false it returns is expected.
    pump_until([] { return false; }, std::chrono::milliseconds(200));
    held->Complete();
    auto done = [&] {
        const std::vector<json> lines = record_lines();
        // The exchange is over when the newest line carries "done": true; a line without that key
        // counts as false.
        return !lines.empty() && lines.back().value("done", false);
    };
    ASSERT_TRUE(pump_until(done));
    EXPECT_EQ(seen_headers, (std::vector<std::string>{"X-One=1", "x-one=2"}));
    EXPECT_EQ(scripts, 2);
    EXPECT_TRUE(close_requested);

    std::vector<json> steps;
    const std::vector<json> lines = record_lines();
    for (std::size_t i = before; i < lines.size(); ++i)
        if (lines[i].value("standin", "") == "step")
            steps.push_back(lines[i]);
    // An assertion, not an expectation: the checks below index up to steps[7] and must not run on
    // a shorter list.
    ASSERT_EQ(steps.size(), 9u);
    // 1: matched after the capture filled the address, answered through the deferral.
    EXPECT_EQ(steps[0]["uri"], "http://app.localhost/a?s3");
    EXPECT_EQ(steps[0]["answered"], true);
    EXPECT_EQ(steps[0]["response"]["status"], 201);
    EXPECT_EQ(steps[0]["response"]["reason"], "Made");
    EXPECT_EQ(steps[0]["response"]["headers"], json::parse(R"([["A","1"],["B","two words"]])"));
    // The bytes 70 6f 6e 67 ff: the first three encode as cG9u, the remaining two as Z/8 with one
    // = of padding.
    EXPECT_EQ(steps[0]["response"]["body_base64"], "cG9uZ/8=");
    EXPECT_FALSE(steps[0]["response"].contains("body_text")) << "the body is not UTF-8";
    // 2, 3: no filter for the address, or not for that kind of source: the host never hears of it.
    EXPECT_EQ(steps[1]["matched"], false);
    EXPECT_EQ(steps[2]["matched"], false);
    // 4: a deferral never completed ends the step after its timeout, without a response.
    EXPECT_EQ(steps[3]["answered"], false);
    EXPECT_TRUE(steps[3]["response"].is_null());
    // 5: the message's answer is the script that followed it.
    EXPECT_EQ(steps[4]["scripts_after"].get<int>() - steps[4]["scripts_before"].get<int>(), 1);
    // 6: awaited by its text, which the handler evaluated before it returned; from the web
    // view's own source.
    EXPECT_EQ(steps[5]["source"], "https://app.example/");
    EXPECT_EQ(steps[5]["scripts_after"].get<int>() - steps[5]["scripts_before"].get<int>(), 1);
    for (std::size_t i = before; i < lines.size(); ++i)
        EXPECT_NE(lines[i].value("event", ""), "ExecuteScript") << "a message step waited for its timeout";
    // 7: refused by the handler: the page stays where it was.
    EXPECT_EQ(steps[6]["cancelled"], true);
    EXPECT_EQ(steps[6]["source_after"], "https://app.example/");
    // 8: the new window was taken over by the handler, with no web view of its own.
    EXPECT_EQ(steps[7]["handled"], true);
    EXPECT_EQ(steps[7]["new_window"], false);

    // The web view pointer is kept past this call on purpose, to see that it refuses to navigate
    // once its controller is closed.
    EXPECT_EQ(controller->Close(), S_OK);
    EXPECT_EQ(GetWindow(parent, GW_CHILD), nullptr) << "the container outlived Close";
    EXPECT_NE(webview->Navigate(L"https://app.example/"), S_OK) << "a closed web view still navigates";
    DestroyWindow(parent);
}

}  // namespace
