// The WebView2 web view of a window: created from the core's record, step by step in the order
// the record's consumers rely on (environment, controller, drop target, colour scheme, settings,
// events, message shim, resource filters, scripts, first navigation, subclass, visibility), with
// the engine's events turned into the record's handlers. Everything runs on the main thread in a
// single-threaded apartment; the engine's asynchronous steps are waited for in a nested message
// loop, so windows keep being served meanwhile.
#include <windows.h>

#include <WebView2.h>
#include <commctrl.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "base/utf16.h"
#include "platform/win32/backend.h"
#include "platform/win32/drop_target.h"
#include "platform/win32/environment_options.h"
#include "platform/win32/web_resource.h"
#include "platform/win32/webview.h"

namespace velorin::platform::win32 {

namespace {

// Used both for registering the class and for creating the window, which must name the same class.
constexpr wchar_t kContainerClass[] = L"velorin_webview";

// The addressing of our schemes on this engine: http(s)://<name>.localhost.
constexpr webhost::SchemeForm kSchemeForm = webhost::SchemeForm::HostSuffix;

// The result is a temporary, so `wide(x).c_str()` is good only until the end of the full
// expression it stands in. That covers a direct call argument; a string needed longer goes into a
// variable first, as the resource filters do.
std::wstring wide(std::string_view text) { return base::utf8_to_utf16(text); }

// The user's interface language as a locale name ("de-CH", or a neutral "de").
std::string user_language() {
    // The size passed below counts characters with the terminator. A failed conversion returns 0,
    // and the caller then gets an empty language rather than an error.
    wchar_t name[32] = {};
    if (!LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name, 32,
                          LOCALE_ALLOW_NEUTRAL_NAMES))
        return {};
    return base::utf16_to_utf8(name);
}

// Windows 7 (6.1) cannot show a translucent web view; its engines only draw opaque backgrounds.
bool is_windows_7() {
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    // Worked out on the first call and kept, since the system version cannot change while the
    // process runs.
    static const bool answer = [] {
        // Asked of ntdll at run time, because the documented version functions may report an older
        // system to a program whose manifest does not list the current one.
        auto get = find_function<GetVersion>(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof(info);
        // A missing function or a non-zero status counts as "not Windows 7". Both numbers must
        // match: Windows 8 reports 6.2 and Windows 10 reports 10.0, so both give false.
        return get && get(&info) == 0 && info.dwMajorVersion == 6 && info.dwMinorVersion == 1;
    }();
    return answer;
}

// The engine's structure starts with alpha, so the order differs from the usual r, g, b, a. An
// opaque red with r = 255, g = 0, b = 0, a = 255 becomes {255, 255, 0, 0}; swapping the first two
// members would go unnoticed with that colour but not with others.
COREWEBVIEW2_COLOR engine_color(const manifest::Color& c) { return {c.a, c.r, c.g, c.b}; }

// How the nested waits of one creation serve the loop: the backend's own dispatch (menu
// shortcuts included), and whether the window being given its web view is still there.
struct Waiter {
    // Receives each message that wait_for takes from the queue, in place of a plain
    // TranslateMessage and DispatchMessage pair.
    std::function<void(MSG&)> dispatch;
    // Asked once per wait, after the result has arrived and before it is handed out, because the
    // messages dispatched meanwhile may have destroyed the window.
    std::function<bool()> window_alive;
};

// Waits for an asynchronous result in a nested message loop; every window's messages are served
// meanwhile. A quit message ends the wait with an error and is put back for the outer loop; so
// does the window going away meanwhile.
template <class T>
Result<T> wait_for(const std::shared_ptr<std::optional<Result<T>>>& slot, std::string_view what,
                   const Waiter& waiter) {
    MSG message;
    // The outer optional is empty while the result is pending; the inner Result then tells success
    // from failure. A callback that has already run before the wait starts leaves the slot filled,
    // so the loop is skipped and no message is needed to get out.
    while (!*slot) {
        // The null window takes messages for every window of this thread, and the engine's
        // completion callbacks also arrive through this queue. Despite its type the return value
        // has three cases: 0 for WM_QUIT, -1 for an error, anything else for a message to
        // dispatch.
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            // GetMessageW has already removed WM_QUIT from the queue. Posting it again with the
            // same exit code lets the outer loop end too; without this the program would keep
            // running after a quit that fell into a nested wait.
            PostQuitMessage(static_cast<int>(message.wParam));
            return fail(ErrorKind::Runtime, "the event loop was told to quit while waiting for " + std::string(what));
        }
        if (got == -1)
            return fail(ErrorKind::Os, "GetMessageW failed while waiting for " + std::string(what) +
                                           " (os error " + std::to_string(GetLastError()) + ")");
        waiter.dispatch(message);
    }
    // This comes before the result is used, so that creation does not go on with a window handle
    // that was destroyed during the loop.
    if (!waiter.window_alive())
        return fail(ErrorKind::Runtime, "the window was closed while waiting for " + std::string(what));
    // The first star goes through the shared pointer, the second through the optional. The value
    // is moved out, so a slot serves one wait only.
    return std::move(**slot);
}

// A slot for one asynchronous result, empty at first. The callback captures its own copy of the
// shared pointer, so when wait_for gives up early, on a quit for example, a callback that comes
// later still writes into live memory and not into a stack frame that is gone.
template <class T>
auto make_slot() {
    return std::make_shared<std::optional<Result<T>>>();
}

// ---- settings ----------------------------------------------------------------------------------

// How one of the core's settings reaches the engine: through the interface that carries it. An
// interface the runtime lacks leaves the setting out when the core marked it optional.
struct SettingApplier {
    // Compared with the core's setting name in apply_setting, so the spelling must match exactly,
    // including case.
    std::string_view name;
    // Nothing: the runtime lacks the interface.
    std::optional<HRESULT> (*apply)(ICoreWebView2Settings* settings, const webhost::EngineSetting& setting);
};

// The core's value is a variant; std::get throws if a setting listed here as a flag carries text
// instead.
BOOL flag(const webhost::EngineSetting& s) { return std::get<bool>(s.value) ? TRUE : FALSE; }

// The setter is a template argument, so each table entry gets its own instantiation and needs no
// captured state. An empty result means the interface is not there; a failing HRESULT means it is
// there and refused the value. apply_setting treats the two differently.
template <class Interface, auto Put>
std::optional<HRESULT> put_flag(ICoreWebView2Settings* settings, REFIID iid, const webhost::EngineSetting& s) {
    ComPtr<Interface> carrier = query_interface<Interface>(settings, iid);
    if (!carrier)
        return std::nullopt;
    return (carrier.Get()->*Put)(flag(s));
}

// Builds the table entry from one property name, so that the text matched against the core and the
// setter called cannot drift apart. With ICoreWebView2Settings5 and IsPinchZoomEnabled it yields
// the name "IsPinchZoomEnabled", the setter put_IsPinchZoomEnabled and the id
// IID_ICoreWebView2Settings5. The lambda captures nothing, which is what allows it to become the
// plain function pointer that SettingApplier holds.
#define VELORIN_FLAG_SETTING(Interface, Name)                                                        \
    SettingApplier {                                                                                 \
        #Name, [](ICoreWebView2Settings* settings, const webhost::EngineSetting& s) {                \
            return put_flag<Interface, &Interface::put_##Name>(settings, IID_##Interface, s);         \
        }                                                                                            \
    }

// Each row pairs a property with the interface that declares it, the higher-numbered ones needing
// a newer runtime. The order of rows does not matter, since the core decides the order in which
// settings are applied. A setting the core starts to send needs a row here, or creating the web
// view fails.
const SettingApplier kSettingAppliers[] = {
    VELORIN_FLAG_SETTING(ICoreWebView2Settings, IsStatusBarEnabled),
    VELORIN_FLAG_SETTING(ICoreWebView2Settings, AreDefaultContextMenusEnabled),
    VELORIN_FLAG_SETTING(ICoreWebView2Settings, IsZoomControlEnabled),
    VELORIN_FLAG_SETTING(ICoreWebView2Settings, AreDevToolsEnabled),
    VELORIN_FLAG_SETTING(ICoreWebView2Settings, IsScriptEnabled),
    {"UserAgent",
     [](ICoreWebView2Settings* settings, const webhost::EngineSetting& s) -> std::optional<HRESULT> {
         // Written out by hand because the value is text, while the macro handles flags only.
         auto carrier = VELORIN_QUERY(settings, ICoreWebView2Settings2);
         if (!carrier)
             return std::nullopt;
         return carrier->put_UserAgent(wide(std::get<std::string>(s.value)).c_str());
     }},
    VELORIN_FLAG_SETTING(ICoreWebView2Settings3, AreBrowserAcceleratorKeysEnabled),
    VELORIN_FLAG_SETTING(ICoreWebView2Settings4, IsGeneralAutofillEnabled),
    VELORIN_FLAG_SETTING(ICoreWebView2Settings5, IsPinchZoomEnabled),
    VELORIN_FLAG_SETTING(ICoreWebView2Settings6, IsSwipeNavigationEnabled),
    VELORIN_FLAG_SETTING(ICoreWebView2Settings9, IsNonClientRegionSupportEnabled),
};

// Finds the row by name and applies it once. There are four ways out: applied, left out because
// the setting is optional, refused by the engine, or unknown to the table. Only the first two let
// the creation go on.
Result<void> apply_setting(ICoreWebView2Settings* settings, const webhost::EngineSetting& setting) {
    for (const SettingApplier& applier : kSettingAppliers) {
        if (applier.name != setting.name)
            continue;
        const std::optional<HRESULT> hr = applier.apply(settings, setting);
        // Being optional excuses only a missing interface. A setter that exists and fails is an
        // error below even for an optional setting.
        if (!hr) {
            if (setting.optional)
                return {};
            return fail(ErrorKind::Runtime, "the WebView2 Runtime has no setting " + std::string(setting.name));
        }
        if (FAILED(*hr))
            return hresult_error("put_" + std::string(setting.name), *hr);
        return {};
    }
    // Reached when no row has the name; `optional` is not consulted here, so an unknown setting is
    // an error in either case.
    return fail(ErrorKind::Runtime, "no way to apply the engine setting " + std::string(setting.name));
}

// ---- container window and subclass -------------------------------------------------------------

LRESULT CALLBACK container_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // The container has no behaviour of its own: it only gives the engine a parent window, and its
    // size is driven from outside by fit_to_client.
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The class belongs to the process, while this runs for each web view. The second web view's
// registration fails with ERROR_CLASS_ALREADY_EXISTS, and that counts as success; other errors are
// reported.
Result<void> register_container_class(HINSTANCE instance) {
    // Registered at every creation; a registration that is already there is fine.
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // A change of width or height invalidates the whole container, not just the newly uncovered
    // strip. The background brush stays null from the zeroed structure, so the default procedure
    // does not paint one behind the page.
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = container_proc;
    wc.hInstance = instance;
    wc.lpszClassName = kContainerClass;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail(ErrorKind::Os, "RegisterClassExW for the web view container failed (os error " +
                                       std::to_string(GetLastError()) + ")");
    return {};
}

// Gives the engine and the container the same size. A client rectangle starts at 0, 0, so right
// and bottom are the width and height: a client area of 800 by 600 gives {0, 0, 800, 600}. The
// same rectangle serves as the controller's bounds, which are relative to the container, because
// the container sits at the client origin. `host.top` must be set before the call.
void fit_to_client(WebViewHost& host) {
    RECT client{};
    GetClientRect(host.top, &client);
    if (host.controller)
        host.controller->put_Bounds(client);
    // Size only: the flags make the call ignore the position and the null order window, and keep a
    // resize from activating anything.
    SetWindowPos(host.container.get(), nullptr, 0, 0, client.right, client.bottom,
                 SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

// The top-level window's messages that concern its web view; then the window's own procedure.
LRESULT CALLBACK webview_subclass(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                  DWORD_PTR data) {
    // The pointer given to SetWindowSubclass, not an owning one. It stays valid because the host's
    // destructor removes this subclass before the host's memory goes.
    auto* host = reinterpret_cast<WebViewHost*>(data);
    switch (message) {
        case WM_SIZE:
            // A minimized window has an empty client area. Skipping it keeps the page at its last
            // size, so it is not laid out for 0 by 0 and again on restore.
            if (wparam != SIZE_MINIMIZED)
                fit_to_client(*host);
            break;
        case WM_MOVE:
        case WM_MOVING:
            // The container is a child window and gets no move message of its own when its parent
            // moves on the screen. The engine has to be told, or what it places in screen
            // coordinates, such as popups, would use the old position.
            if (host->controller)
                host->controller->NotifyParentWindowPositionChanged();
            break;
        case WM_SETFOCUS:
        case WM_ENTERSIZEMOVE:
            // Windows gives the keyboard focus to the top-level window, where the page would not
            // see it; this passes it on to the page.
            if (host->controller)
                host->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            break;
        case WM_NCDESTROY:
            // The last message a window receives, so the subclass must be taken off here. Clearing
            // `top` then tells the host's destructor that there is no window left to remove it
            // from.
            RemoveWindowSubclass(hwnd, webview_subclass, id);
            host->top = nullptr;
            break;
        default:
            break;
    }
    // The window's procedure may report to the shell, which may free the host: nothing after this.
    return DefSubclassProc(hwnd, message, wparam, lparam);
}

// The procedure and this number together identify the subclass, so the installation in
// create_webview_impl and the removal in the destructor must both use it.
constexpr UINT_PTR kSubclassId = 1;

// ---- scripts -----------------------------------------------------------------------------------

Result<void> add_document_script(ICoreWebView2* webview, const std::string& text, const Waiter& waiter) {
    auto slot = make_slot<bool>();
    VELORIN_TRY_HR(webview->AddScriptToExecuteOnDocumentCreated(
        wide(text).c_str(),
        VELORIN_CALLBACK(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                         [slot](HRESULT hr, LPCWSTR) -> HRESULT {
                             if (FAILED(hr))
                                 *slot = hresult_error("AddScriptToExecuteOnDocumentCreated", hr);
                             else
                                 *slot = true;
                             // The failure travels through the slot to the waiting code; the
                             // engine itself is told that the callback did its work.
                             return S_OK;
                         })
            .Get()));
    VELORIN_TRY(wait_for(slot, "a document script to be registered", waiter));
    return {};
}

// A missing web view or a failed read gives an empty address, so page_load is still reported, with
// nothing for the address.
std::string source_of(ICoreWebView2* webview) {
    LPWSTR source = nullptr;
    if (!webview || FAILED(webview->get_Source(&source)))
        return {};
    return take_co_string(source);
}

}  // namespace

// Undoes the creation in an order that matters. Event handlers and the subclass hold a bare
// pointer to this host, so both are detached first, while the engine's objects still accept calls.
// It must also cope with a host that was only half built, because a failed creation ends here as
// well.
WebViewHost::~WebViewHost() {
    for (const auto& undo : unsubscribe)
        undo();
    // Null if the window has already been destroyed, or if creation failed before the subclass was
    // installed; in both cases there is nothing to remove.
    if (top)
        RemoveWindowSubclass(top, webview_subclass, kSubclassId);
    // Skipped when the shell did not take over drag and drop, which leaves the engine's own drop
    // targets alone. The enumeration reaches nested children too, and `container` must still exist
    // for it.
    if (drop_target && container)
        EnumChildWindows(
            container.get(),
            [](HWND child, LPARAM) -> BOOL {
                // Drops OLE's hold on the target registered for this window. A child without one
                // just makes the call fail, which is ignored, and TRUE keeps the enumeration
                // going.
                RevokeDragDrop(child);
                return TRUE;
            },
            0);
    // Ends the web view explicitly. Releasing our references alone would not do so while somebody
    // else still holds one.
    if (controller)
        controller->Close();
    webview.Reset();
    controller.Reset();
    environment.Reset();
}

// ---- creation ------------------------------------------------------------------------------------

Result<void> Win32Backend::create_webview_impl(WindowId id, const webhost::WebViewRecord& record) {
    // The window record is looked up again after every wait: the nested loops run other code.
    const HWND top = live(id).hwnd.get();
    // Captures the window's number and not its record, since the record may be gone by the time
    // the nested loop asks.
    const Waiter waiter{[this](MSG& message) { dispatch_message(message); },
                        [this, id] { return has_window_impl(id); }};
    if (!m_loader) {
        // The shell only creates web views once the runtime was found; this is the same answer.
        return fail(ErrorKind::Runtime,
                    "runtime error: Could not find the webview runtime, make sure it is installed");
    }

    // The thread is a single-threaded apartment with OLE (drop targets need it); a thread that is
    // already in another apartment stays there.
    if (!m_ole_initialized)
        m_ole_initialized = SUCCEEDED(OleInitialize(nullptr));

    // Held locally until the very end. Each early return below destroys it, and the destructor
    // takes back whatever had been set up by then, so the steps need no clean-up of their own.
    auto host = std::make_unique<WebViewHost>();
    host->handlers = record.handlers;
    host->custom_schemes = record.custom_schemes;
    // The same names serve twice: for the filters registered below, and in serve_resource_request,
    // which recognises a request by them and then looks up the handler under that name.
    for (const auto& [name, handler] : record.custom_schemes)
        host->scheme_names.push_back(name);
    host->use_https = record.use_https_scheme;

    // The container: a child covering the whole client area, on top of its siblings.
    VELORIN_TRY(register_container_class(m_instance));
    RECT client{};
    GetClientRect(top, &client);
    // WS_CLIPCHILDREN keeps the container from drawing over the engine's windows inside it.
    // Position and size are those of the client area at this moment; fit_to_client corrects them
    // at the end, as the window may be resized during the waits.
    HWND container = CreateWindowExW(0, kContainerClass, L"",
                                     WS_CHILD | WS_CLIPCHILDREN | (record.visible ? WS_VISIBLE : 0), 0, 0,
                                     client.right, client.bottom, top, nullptr, m_instance, nullptr);
    if (!container)
        return fail(ErrorKind::Os,
                    "CreateWindowExW for the web view container failed (os error " + std::to_string(GetLastError()) + ")");
    // Given to the host at once, so that a failure in a later step does not leave the child window
    // behind.
    host->container.reset(container);
    SetWindowPos(container, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    // The environment, with the options the core chose.
    const webhost::EngineEnvironment environment =
        webhost::engine_environment(record, user_language(), VELORIN_WEBVIEW2_TARGET_VERSION);
    ComPtr<ICoreWebView2EnvironmentOptions> options = make_environment_options(environment);
    {
        std::lock_guard lock(m_environment_lock);
        auto slot = make_slot<ComPtr<ICoreWebView2Environment>>();
        VELORIN_TRY_HR(m_loader->create_environment(
            wide(record.data_directory), options.Get(),
            VELORIN_CALLBACK(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                             [slot](HRESULT hr, ICoreWebView2Environment* created) -> HRESULT {
                                 if (FAILED(hr))
                                     *slot = hresult_error("CreateCoreWebView2EnvironmentWithOptions", hr);
                                 else if (!created)
                                     *slot = fail(ErrorKind::Runtime, "the WebView2 environment was not created");
                                 else
                                     *slot = ComPtr<ICoreWebView2Environment>(created);
                                 return S_OK;
                             })
                .Get()));
        host->environment = VELORIN_TRY(wait_for(slot, "the WebView2 environment", waiter));
    }

    // The controller: with options (private mode, starting background) where the runtime has
    // them, otherwise without.
    {
        auto slot = make_slot<ComPtr<ICoreWebView2Controller>>();
        // Made before the choice below, because both ways of creating a controller report to the
        // same kind of handler and fill the same slot.
        auto completed = VELORIN_CALLBACK(
            ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
            [slot](HRESULT hr, ICoreWebView2Controller* created) -> HRESULT {
                if (FAILED(hr))
                    *slot = hresult_error("CreateCoreWebView2Controller", hr);
                else if (!created)
                    *slot = fail(ErrorKind::Runtime, "the WebView2 controller was not created");
                else
                    *slot = ComPtr<ICoreWebView2Controller>(created);
                return S_OK;
            });
        if (auto with_options = VELORIN_QUERY(host->environment.Get(), ICoreWebView2Environment10)) {
            ComPtr<ICoreWebView2ControllerOptions> controller_options;
            VELORIN_TRY_HR(with_options->CreateCoreWebView2ControllerOptions(&controller_options));
            // Set before the controller exists, so that the web view already starts in this colour
            // and does not flash the default one. Runtimes without this interface get the colour
            // from the later step on the controller.
            if (auto background = webhost::engine_background(record))
                if (auto coloured = VELORIN_QUERY(controller_options.Get(), ICoreWebView2ControllerOptions3))
                    VELORIN_TRY_HR(coloured->put_DefaultBackgroundColor(engine_color(*background)));
            VELORIN_TRY_HR(controller_options->put_IsInPrivateModeEnabled(record.incognito ? TRUE : FALSE));
            VELORIN_TRY_HR(with_options->CreateCoreWebView2ControllerWithOptions(
                container, controller_options.Get(), completed.Get()));
        } else {
            VELORIN_TRY_HR(host->environment->CreateCoreWebView2Controller(container, completed.Get()));
        }
        host->controller = VELORIN_TRY(wait_for(slot, "the WebView2 controller", waiter));
    }

    // Files dropped on the web view become the shell's drag events.
    if (record.drag_drop_takeover) {
        // Turns off the engine's own handling of files from outside, which would otherwise compete
        // with the drop target installed next.
        if (auto droppable = VELORIN_QUERY(host->controller.Get(), ICoreWebView2Controller4))
            VELORIN_TRY_HR(droppable->put_AllowExternalDrop(FALSE));
        // The drop target can outlive the window record for a moment, so it carries the number and
        // checks that the window is still known before reporting.
        host->drop_target = make_drop_target(top, [this, id](const window_event::DragDrop& event) {
            if (has_window_impl(id))
                report(id, event);
        });
        // Needs the finished controller: the engine's child windows, which lie over the container
        // and would receive the drop, exist only from then on.
        take_over_drop_targets(container, host->drop_target.Get());
    }

    VELORIN_TRY_HR(host->controller->get_CoreWebView2(&host->webview));
    // A borrowed pointer for the calls below; the host's reference keeps it valid.
    ICoreWebView2* webview = host->webview.Get();

    // The page's preferred colour scheme follows the window's theme.
    if (record.theme) {
        // The colour scheme belongs to the engine's profile, so it also reaches other web views
        // that share this profile. A runtime without the interface keeps its default.
        if (auto with_profile = VELORIN_QUERY(webview, ICoreWebView2_13)) {
            ComPtr<ICoreWebView2Profile> profile;
            VELORIN_TRY_HR(with_profile->get_Profile(&profile));
            VELORIN_TRY_HR(profile->put_PreferredColorScheme(*record.theme == manifest::Theme::Dark
                                                                 ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK
                                                                 : COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT));
        }
    }
    // Asked again with the Windows 7 answer, and put on the finished controller. This also covers
    // runtimes that could not take the colour in the controller options.
    if (auto background = webhost::engine_background(record, is_windows_7()))
        if (auto coloured = VELORIN_QUERY(host->controller.Get(), ICoreWebView2Controller2))
            VELORIN_TRY_HR(coloured->put_DefaultBackgroundColor(engine_color(*background)));

    // Settings, in the core's order.
    ComPtr<ICoreWebView2Settings> settings;
    VELORIN_TRY_HR(webview->get_Settings(&settings));
    // Applied before any navigation, so that the first page already runs under them. The first
    // setting that fails ends the creation.
    for (const webhost::EngineSetting& setting : webhost::engine_settings(record))
        VELORIN_TRY(apply_setting(settings.Get(), setting));

    // Events. Handlers find the host through the window number, so that an event that arrives
    // after the window has gone finds nothing.
    WebViewHost* raw = host.get();
    // Adds one event handler and records how to remove it. The add and remove methods are passed
    // as member pointers, so the same code serves ICoreWebView2 and later interfaces such as
    // ICoreWebView2_4. An event added without this helper would still fire with a dangling host
    // pointer after the web view is gone.
    auto subscribe = [&](auto* source, auto add, auto remove, auto handler, std::string_view name) -> Result<void> {
        EventRegistrationToken token{};
        if (const HRESULT hr = (source->*add)(handler.Get(), &token); FAILED(hr))
            return hresult_error(name, hr);
        // A counted reference of its own, because the source may be a local interface pointer,
        // like the one for downloads, that is released when the creation ends.
        ComPtr<std::remove_pointer_t<decltype(source)>> holder(source);
        // Everything is captured by value, since this runs from the destructor, long after the
        // locals here are gone. Nothing is recorded for a failed add, so each token removed is a
        // real one.
        raw->unsubscribe.push_back([holder, remove, token] { (holder.Get()->*remove)(token); });
        return {};
    };
    // Subscribed whether or not the shell set a handler, because the web view has to go in any
    // case. The posted task carries only the number, and close_webview looks it up again, as the
    // window may have closed before the task runs.
    VELORIN_TRY(subscribe(
        webview, &ICoreWebView2::add_WindowCloseRequested, &ICoreWebView2::remove_WindowCloseRequested,
        VELORIN_CALLBACK(ICoreWebView2WindowCloseRequestedEventHandler,
                         [this, id](ICoreWebView2*, IUnknown*) -> HRESULT {
                             // Not from inside the engine's own callback: the web view goes next turn.
                             post_to_main_impl([this, id] { close_webview(id); });
                             return S_OK;
                         }),
        "add_WindowCloseRequested"));
    // Checked once here, so the callback can call the handler without testing it. The same pattern
    // holds for the other optional events below.
    if (record.handlers.document_title)
        VELORIN_TRY(subscribe(
            webview, &ICoreWebView2::add_DocumentTitleChanged, &ICoreWebView2::remove_DocumentTitleChanged,
            VELORIN_CALLBACK(ICoreWebView2DocumentTitleChangedEventHandler,
                             [raw](ICoreWebView2* sender, IUnknown*) -> HRESULT {
                                 LPWSTR title = nullptr;
                                 if (SUCCEEDED(sender->get_DocumentTitle(&title)))
                                     raw->handlers.document_title(take_co_string(title));
                                 return S_OK;
                             }),
            "add_DocumentTitleChanged"));
    // Started is reported when content begins to load, not when the navigation is requested, so a
    // cancelled navigation produces no Started. NavigationCompleted also fires for a page that
    // failed to load, and its arguments are not read: Finished means that loading ended, not that
    // it succeeded.
    if (record.handlers.page_load) {
        VELORIN_TRY(subscribe(
            webview, &ICoreWebView2::add_ContentLoading, &ICoreWebView2::remove_ContentLoading,
            VELORIN_CALLBACK(ICoreWebView2ContentLoadingEventHandler,
                             [raw](ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
                                 raw->handlers.page_load(webhost::PageLoad::Started, source_of(sender));
                                 return S_OK;
                             }),
            "add_ContentLoading"));
        VELORIN_TRY(subscribe(
            webview, &ICoreWebView2::add_NavigationCompleted, &ICoreWebView2::remove_NavigationCompleted,
            VELORIN_CALLBACK(ICoreWebView2NavigationCompletedEventHandler,
                             [raw](ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs*) -> HRESULT {
                                 raw->handlers.page_load(webhost::PageLoad::Finished, source_of(sender));
                                 return S_OK;
                             }),
            "add_NavigationCompleted"));
    }
    if (record.handlers.navigation)
        VELORIN_TRY(subscribe(
            webview, &ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting,
            VELORIN_CALLBACK(ICoreWebView2NavigationStartingEventHandler,
                             [raw](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
                                 LPWSTR uri = nullptr;
                                 if (FAILED(args->get_Uri(&uri)))
                                     return S_OK;
                                 // False from the handler stops the navigation. The answer has to
                                 // be given inside this callback, because no deferral is taken.
                                 if (!raw->handlers.navigation(take_co_string(uri)))
                                     args->put_Cancel(TRUE);
                                 return S_OK;
                             }),
            "add_NavigationStarting"));
    // Subscribed even without a handler: otherwise the engine would open a popup window of its own
    // for window.open and similar requests.
    VELORIN_TRY(subscribe(
        webview, &ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested,
        VELORIN_CALLBACK(ICoreWebView2NewWindowRequestedEventHandler,
                         [raw](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
                             // Handled without a new web view: the engine opens nothing.
                             args->put_Handled(TRUE);
                             if (raw->handlers.new_window) {
                                 LPWSTR uri = nullptr;
                                 // If the address cannot be read, the handler is still told, with
                                 // the address left as the request's default.
                                 webhost::NewWindowRequest request;
                                 if (SUCCEEDED(args->get_Uri(&uri)))
                                     request.address = take_co_string(uri);
                                 raw->handlers.new_window(request);
                             }
                             return S_OK;
                         }),
        "add_NewWindowRequested"));
    // The page's renderer died or hung: the shell may have the page loaded again. A lost browser
    // process takes the whole web view with it, and subframes are the engine's own business.
    if (record.handlers.content_process_gone)
        VELORIN_TRY(subscribe(
            webview, &ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed,
            VELORIN_CALLBACK(ICoreWebView2ProcessFailedEventHandler,
                             [raw](ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
                                 COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                                 if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
                                 // Narrowed down in two steps: the kind of failure picks Crashed
                                 // or Unresponsive, or leaves the callback, and the reason may
                                 // then replace it. A renderer that exited for lack of memory
                                 // starts as Crashed and ends as ExceededMemory. A runtime that
                                 // cannot give a reason keeps the first answer.
                                 webhost::ContentProcessEnd end = webhost::ContentProcessEnd::Crashed;
                                 if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE)
                                     end = webhost::ContentProcessEnd::Unresponsive;
                                 else if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED)
                                     return S_OK;
                                 if (auto detailed = VELORIN_QUERY(args, ICoreWebView2ProcessFailedEventArgs2)) {
                                     COREWEBVIEW2_PROCESS_FAILED_REASON reason{};
                                     if (SUCCEEDED(detailed->get_Reason(&reason)) &&
                                         reason == COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY)
                                         end = webhost::ContentProcessEnd::ExceededMemory;
                                 }
                                 // The handler decides: true loads the page again, false leaves it
                                 // as it is.
                                 if (raw->handlers.content_process_gone(end)) sender->Reload();
                                 return S_OK;
                             }),
            "add_ProcessFailed"));
    // Downloads are announced only from this interface on. An older runtime gets no subscription,
    // and its downloads go on without the handler being asked.
    auto with_downloads = VELORIN_QUERY(webview, ICoreWebView2_4);
    if (record.handlers.download_started && with_downloads)
        VELORIN_TRY(subscribe(
            with_downloads.Get(), &ICoreWebView2_4::add_DownloadStarting, &ICoreWebView2_4::remove_DownloadStarting,
            VELORIN_CALLBACK(ICoreWebView2DownloadStartingEventHandler,
                             [raw](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
                                 ComPtr<ICoreWebView2DownloadOperation> download;
                                 LPWSTR uri = nullptr;
                                 if (FAILED(args->get_DownloadOperation(&download)) || !download ||
                                     FAILED(download->get_Uri(&uri)))
                                     return S_OK;
                                 // False cancels the download; true leaves it to the engine's
                                 // usual course.
                                 if (!raw->handlers.download_started(take_co_string(uri)))
                                     args->put_Cancel(TRUE);
                                 return S_OK;
                             }),
            "add_DownloadStarting"));

    // The message shim, then the channel it posts to.
    VELORIN_TRY(add_document_script(webview, webhost::message_shim_script(), waiter));
    // Subscribed before the first navigation, so that a message sent by a script early in the
    // first page is not missed.
    if (record.handlers.web_message)
        VELORIN_TRY(subscribe(
            webview, &ICoreWebView2::add_WebMessageReceived, &ICoreWebView2::remove_WebMessageReceived,
            VELORIN_CALLBACK(ICoreWebView2WebMessageReceivedEventHandler,
                             [raw](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
                                 LPWSTR source = nullptr, text = nullptr;
                                 if (FAILED(args->get_Source(&source)))
                                     return S_OK;
                                 // Taken over before the next check, so that the engine's string
                                 // is not left without an owner when the message turns out not to
                                 // be text.
                                 const std::string address = take_co_string(source);
                                 // Only text is a bridge message; anything else posted is dropped.
                                 if (FAILED(args->TryGetWebMessageAsString(&text)))
                                     return S_OK;
                                 raw->handlers.web_message(take_co_string(text), address);
                                 return S_OK;
                             }),
            "add_WebMessageReceived"));

    // Our schemes: one filter per scheme, from every kind of request source where the runtime
    // tells them apart; then the one subscription that answers them.
    auto with_sources = VELORIN_QUERY(webview, ICoreWebView2_22);
    for (const std::string& name : host->scheme_names) {
        // Kept in a variable because its characters are needed by whichever call follows.
        const std::wstring filter = wide(webhost::scheme_request_filter(name, record.use_https_scheme));
        // The newer call also covers requests that come from shared and service workers, not only
        // from documents.
        if (with_sources)
            VELORIN_TRY_HR(with_sources->AddWebResourceRequestedFilterWithRequestSourceKinds(
                filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL));
        else
            VELORIN_TRY_HR(webview->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL));
    }
    // Filters alone deliver nothing; they only choose which requests raise this event. Without
    // custom schemes there is neither a filter nor a subscription.
    if (!host->scheme_names.empty())
        VELORIN_TRY(subscribe(
            webview, &ICoreWebView2::add_WebResourceRequested, &ICoreWebView2::remove_WebResourceRequested,
            VELORIN_CALLBACK(ICoreWebView2WebResourceRequestedEventHandler,
                             [this, raw](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
                                 serve_resource_request(*raw, args);
                                 return S_OK;
                             }),
            "add_WebResourceRequested"));

    // The page bridge's scripts, in order, in every frame.
    for (const webhost::InitScript& script : record.init_scripts)
        if (!script.text.empty())
            VELORIN_TRY(add_document_script(webview, script.text, waiter));

    // Answers one kind of permission only, reading the clipboard, so that the user is not prompted
    // for it. Other kinds keep the state the engine gave them.
    if (record.clipboard_read_grant)
        VELORIN_TRY(subscribe(
            webview, &ICoreWebView2::add_PermissionRequested, &ICoreWebView2::remove_PermissionRequested,
            VELORIN_CALLBACK(ICoreWebView2PermissionRequestedEventHandler,
                             [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
                                 COREWEBVIEW2_PERMISSION_KIND kind{};
                                 if (SUCCEEDED(args->get_PermissionKind(&kind)) &&
                                     kind == COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ)
                                     args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
                                 return S_OK;
                             }),
            "add_PermissionRequested"));

    // The first navigation, with our schemes in their engine-side form.
    const webhost::FirstNavigation first = webhost::first_navigation(record, kSchemeForm);
    // Comes after settings, events, filters and scripts on purpose: the first page must find them
    // all in place, and a page in one of our schemes could not even be fetched without its filter.
    switch (first.kind) {
        case webhost::FirstNavigation::Kind::None:
            break;
        case webhost::FirstNavigation::Kind::Html:
            VELORIN_TRY_HR(webview->NavigateToString(wide(first.text).c_str()));
            break;
        case webhost::FirstNavigation::Kind::Address: {
            auto with_request = VELORIN_QUERY(webview, ICoreWebView2_2);
            auto environment2 = VELORIN_QUERY(host->environment.Get(), ICoreWebView2Environment2);
            // Headers can be sent only through a request object, which takes both interfaces. With
            // no headers, or without either interface, this is a plain navigation to the same
            // address.
            if (first.headers.empty() || !with_request || !environment2) {
                VELORIN_TRY_HR(webview->Navigate(wide(first.text).c_str()));
                break;
            }
            std::string headers;
            // One line per header in the form the engine expects: the pair Accept and text/html
            // becomes "Accept: text/html" followed by a carriage return and a line feed.
            for (const auto& [name, value] : first.headers)
                headers += name + ": " + value + "\r\n";
            ComPtr<ICoreWebView2WebResourceRequest> request;
            // The null pointer is the body stream, since a GET carries none.
            VELORIN_TRY_HR(environment2->CreateWebResourceRequest(wide(first.text).c_str(), L"GET", nullptr,
                                                                   wide(headers).c_str(), &request));
            VELORIN_TRY_HR(with_request->NavigateWithWebResourceRequest(request.Get()));
            break;
        }
    }

    // The web view follows the window's client area and focus from now on.
    if (!SetWindowSubclass(top, webview_subclass, kSubclassId, reinterpret_cast<DWORD_PTR>(raw)))
        return fail(ErrorKind::Os, "SetWindowSubclass failed (os error " + std::to_string(GetLastError()) + ")");
    // Set only once the subclass is installed, because the destructor takes a non-null `top` to
    // mean that there is one to remove. fit_to_client on the next line reads it as well.
    host->top = top;
    // The first time the controller gets its bounds. It also picks up any resizing that happened
    // during the waits, when the subclass was not yet there to see it.
    fit_to_client(*host);
    VELORIN_TRY_HR(host->controller->put_IsVisible(record.visible ? TRUE : FALSE));
    if (record.focus)
        VELORIN_TRY_HR(host->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC));

    // Comes after the first navigation has been started and cannot fail the creation, as
    // load_extensions reports nothing back.
    if (record.browser_extensions && record.extensions_folder)
        load_extensions(*host, *record.extensions_folder);

    // The record is looked up afresh because of the waits above. Moving the unique_ptr leaves the
    // host at the same address, so the bare pointers held by the event handlers and the subclass
    // stay right.
    live(id).webview = std::move(host);
    return {};
}

// Sorts a filtered request into three cases: not ours, which returns without a response and leaves
// it to the engine; ours but malformed, which is answered on the spot; and ours and well formed,
// which goes to the scheme's handler with a responder to be called later. The lookup with `at`
// relies on the claimed name coming from `scheme_names`, which was filled from the same table.
void Win32Backend::serve_resource_request(WebViewHost& host, ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(&request)) || !request)
        return;
    auto claimed = webhost::claim_request(read_engine_request(request.Get()), host.scheme_names,
                                          {kSchemeForm, host.use_https});
    if (!claimed)
        return;  // matched a filter but is not ours after all: the engine loads it
    // The address names one of our schemes but could not be made into a request, so the handler is
    // not bothered and the page gets the reason as a bad-request response.
    if (!claimed->request) {
        answer_now(host.environment.Get(), args, webhost::bad_request_response(claimed->request.error()));
        return;
    }
    // The shell's handler takes it from here, on this thread or a worker; the answer comes back
    // to this thread.
    host.custom_schemes.at(claimed->scheme)(
        std::move(*claimed->request),
        deferred_responder(host.environment, ComPtr<ICoreWebView2WebResourceRequestedEventArgs>(args),
                           [this](std::function<void()> task) { post_to_main_impl(std::move(task)); }));
}

// Does what it can: an older runtime, an unreadable folder or a single extension that fails to
// load is passed over silently, and the web view works without it.
void Win32Backend::load_extensions(WebViewHost& host, const std::string& folder) {
    auto with_profile = VELORIN_QUERY(host.webview.Get(), ICoreWebView2_13);
    if (!with_profile)
        return;
    ComPtr<ICoreWebView2Profile> profile;
    if (FAILED(with_profile->get_Profile(&profile)) || !profile)
        return;
    auto extensible = VELORIN_QUERY(profile.Get(), ICoreWebView2Profile7);
    if (!extensible)
        return;
    // With an error code the iterator's constructor does not throw; a folder that cannot be opened
    // gives an empty range, and the loop body never runs.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(folder), ec)) {
        // Each direct subfolder is taken as one unpacked extension; loose files are skipped and
        // deeper levels are not searched.
        if (!entry.is_directory(ec))
            continue;
        // Started without waiting. The completion handler ignores the outcome, so an extension may
        // become active only after the first page has begun to load.
        extensible->AddBrowserExtension(
            entry.path().wstring().c_str(),
            VELORIN_CALLBACK(ICoreWebView2ProfileAddBrowserExtensionCompletedHandler,
                             [](HRESULT, ICoreWebView2BrowserExtension*) -> HRESULT { return S_OK; })
                .Get());
    }
}

// Runs as a posted task, so the window may be gone by now, or an earlier task may already have
// removed the web view. Both cases end quietly, which makes a second close request harmless.
void Win32Backend::close_webview(WindowId id) {
    auto it = m_windows.find(id);
    if (it == m_windows.end() || !it->second->webview)
        return;
    // The page closed itself: its web view goes, the window stays.
    const webhost::WebViewHandlers handlers = it->second->webview->handlers;
    // Destroys the host and the handlers stored in it, which is why they were copied first.
    // `closed` is called last, after the web view is really gone, and `it` is not used after it,
    // since that handler may change the table of windows.
    it->second->webview.reset();
    if (handlers.closed)
        handlers.closed();
}

// Starts the script and returns at once. Its result and any script error are dropped in the empty
// completion handler, so a caller cannot tell from here whether it ran.
void Win32Backend::evaluate_script_impl(WindowId id, std::string script) {
    WebViewHost* host = live(id).webview.get();
    if (!host || !host->webview)
        return;  // the page is gone: nothing to tell
    host->webview->ExecuteScript(
        wide(script).c_str(),
        VELORIN_CALLBACK(ICoreWebView2ExecuteScriptCompletedHandler, [](HRESULT, LPCWSTR) -> HRESULT { return S_OK; })
            .Get());
}

// Nothing is returned while the window has no web view, which includes the time during creation,
// since the host is stored only at its end.
std::optional<WebviewBounds> Win32Backend::webview_bounds_impl(WindowId id) {
    const NativeWindow& native = live(id);
    if (!native.webview || !native.webview->container)
        return std::nullopt;
    RECT rect{};
    GetWindowRect(native.webview->container.get(), &rect);
    // Converts from screen coordinates to the window's client area, treating the rectangle as its
    // two corner points. With the client origin at 100, 150 on the screen, a container at {100,
    // 150, 900, 750} becomes {0, 0, 800, 600}, and the result below is x 0, y 0, width 800, height
    // 600.
    MapWindowPoints(nullptr, native.hwnd.get(), reinterpret_cast<POINT*>(&rect), 2);
    return WebviewBounds{{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top}};
}

}  // namespace velorin::platform::win32
