// The WebKitGTK web view of a window: created from the core's record, with the engine's signals
// turned into the record's handlers (navigation, new windows, close, page loads, messages) and
// file drops turned into the shell's drag events.
#include <array>
#include <filesystem>

#include "base/random.h"

#include "platform/gtk/backend.h"

namespace velorin::platform::gtk {

namespace {

// ---- engine contexts -------------------------------------------------------------------------------

void apply_proxy(WebKitWebsiteDataManager* manager, const webhost::ProxyEndpoint& proxy) {
    const std::string uri = std::string(proxy.kind == webhost::ProxyEndpoint::Kind::Http ? "http://" : "socks5://") +
                            proxy.host + ":" + proxy.port;
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(uri.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
}

void apply_language(WebKitWebContext* context) {
    // The user's interface language, as the locale environment names it.
    const gchar* const* names = g_get_language_names();
    if (!names || !names[0]) return;
    if (auto tag = webhost::language_from_posix_locale(names[0])) {
        const gchar* languages[] = {tag->c_str(), nullptr};
        webkit_web_context_set_preferred_languages(context, languages);
    }
}

}  // namespace

WebKitWebContext* GtkBackend::web_context_for(const webhost::WebViewRecord& record) {
    if (record.incognito) {
        if (!m_ephemeral_context) {
            m_ephemeral_context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
            apply_language(m_ephemeral_context.get());
            if (record.proxy)
                apply_proxy(webkit_web_context_get_website_data_manager(m_ephemeral_context.get()), *record.proxy);
        }
        return m_ephemeral_context.get();
    }
    auto it = m_contexts.find(record.data_directory);
    if (it != m_contexts.end()) return it->second.get();

    const std::filesystem::path base(record.data_directory);
    const std::string cache = (base / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", record.data_directory.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    if (record.proxy) apply_proxy(manager, *record.proxy);
    auto context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager));
    g_object_unref(manager);
    apply_language(context.get());
    // Cookies are kept in the same folder, so that they survive a restart like local storage does.
    const std::string cookies = (base / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context.get()),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    WebKitWebContext* raw = context.get();
    m_contexts.emplace(record.data_directory, std::move(context));
    return raw;
}

// ---- custom schemes --------------------------------------------------------------------------------

namespace {

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<GtkBackend*>(data)->serve_scheme_request(request);
}

}  // namespace

void GtkBackend::register_schemes(WebKitWebContext* context, const webhost::WebViewRecord& record) {
    std::set<std::string>& registered = m_registered_schemes[context];
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const auto& [name, handler] : record.custom_schemes) {
        if (!registered.insert(name).second) continue;
        webkit_web_context_register_uri_scheme(context, name.c_str(), on_scheme_request, this, nullptr);
        // Secure, so that its pages count as a secure context; CORS-enabled, so that its
        // Access-Control-Allow-Origin answers are what decides whether other origins may read it.
        webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }
}

GtkBackend::NativeWindow* GtkBackend::window_of_view(const void* view) {
    for (const auto& [id, native] : m_windows)
        if (native->webview && native->webview == view) return native.get();
    return nullptr;
}

void GtkBackend::serve_scheme_request(WebKitURISchemeRequest* request) {
    // The handlers belong to the web view that asked; registration is per engine context. Each
    // one is the shell's: it takes the request into the loop, or fails it when the loop is
    // stopping, and hands it on to a worker unless it is served here.
    NativeWindow* native = window_of_view(webkit_uri_scheme_request_get_web_view(request));
    if (!native) {
        fail_scheme_request(request, "the web view of this request is gone");
        return;
    }
    std::vector<std::string> names;
    for (const auto& [name, handler] : native->schemes) names.push_back(name);

    auto claimed = webhost::claim_request(read_engine_request(request), names,
                                          {webhost::SchemeForm::SchemeHost, false});
    if (!claimed) {
        fail_scheme_request(request, "no handler for this scheme");
        return;
    }
    if (!claimed->request) {
        finish_scheme_request(request, webhost::bad_request_response(claimed->request.error()));
        return;
    }
    hand_to_handler(native->schemes.at(claimed->scheme), std::move(*claimed->request), request);
}

// ---- engine signals --------------------------------------------------------------------------------

namespace {

std::string view_uri(WebKitWebView* view) {
    const gchar* uri = webkit_web_view_get_uri(view);
    return uri ? uri : "";
}

// A link opened with the middle button or with Ctrl/Shift asks for a new window.
bool asks_for_new_window(WebKitNavigationAction* action) {
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return false;
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    return webkit_navigation_action_get_mouse_button(action) == 2 ||
           (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* native = static_cast<GtkBackend::NativeWindow*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            // No new-window handler: the request is swallowed and the page stays as it is.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
            if (asks_for_new_window(action)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            // WebKitGTK does not tell a frame's navigation from the top-level document's: both
            // are decided.
            const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (native->handlers.navigation && !native->handlers.navigation(uri ? uri : "")) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            return FALSE;  // the engine's default: use it
        }
        default:
            return FALSE;  // responses (downloads included) are the engine's
    }
}

// window.open: no new-window handler, so no web view is created and the call returns null.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// window.close(): only the web view goes; the window stays and can be closed as usual.
void load_first(WebKitWebView* view, const webhost::FirstNavigation& first) {
    switch (first.kind) {
        case webhost::FirstNavigation::Kind::None:
            return;
        case webhost::FirstNavigation::Kind::Html:
            webkit_web_view_load_html(view, first.text.c_str(), nullptr);
            return;
        case webhost::FirstNavigation::Kind::Address: {
            auto request = GObjectPtr<WebKitURIRequest>::adopt(webkit_uri_request_new(first.text.c_str()));
            // Only HTTP requests have headers.
            if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request.get()))
                for (const auto& [name, value] : first.headers)
                    soup_message_headers_append(headers, name.c_str(), value.c_str());
            webkit_web_view_load_request(view, request.get());
            return;
        }
    }
}

void on_close(WebKitWebView* view, gpointer data) {
    auto* native = static_cast<GtkBackend::NativeWindow*>(data);
    if (native->webview != GTK_WIDGET(view)) return;
    native->webview = nullptr;
    gtk_widget_destroy(GTK_WIDGET(view));
    if (native->handlers.closed) native->handlers.closed();
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* native = static_cast<GtkBackend::NativeWindow*>(data);
    if (!native->handlers.page_load) return;
    std::optional<webhost::PageLoad> kind;
    if (event == WEBKIT_LOAD_COMMITTED) kind = webhost::PageLoad::Started;
    if (event == WEBKIT_LOAD_FINISHED) kind = webhost::PageLoad::Finished;
    if (!kind) return;
    const std::string uri = view_uri(view);
    native->handlers.page_load(*kind, uri);
}

// The engine's process for the page died. A termination we asked for (the web view going away)
// is not a loss; every other one is the shell's to answer, and it may have the page loaded again.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* native = static_cast<GtkBackend::NativeWindow*>(data);
    if (native->webview != GTK_WIDGET(view) || !native->handlers.content_process_gone) return;
    webhost::ContentProcessEnd end = webhost::ContentProcessEnd::Crashed;
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: break;
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: end = webhost::ContentProcessEnd::ExceededMemory; break;
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return;
    }
    if (native->handlers.content_process_gone(end) && native->webview == GTK_WIDGET(view))
        webkit_web_view_reload(view);
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* native = static_cast<GtkBackend::NativeWindow*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!native->webview || !native->handlers.web_message || !jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    // Only our relay posts here, from the top-level document, with that document's address
    // (WebKitGTK does not say which frame posted a message). Anything else is dropped.
    std::optional<webhost::RelayedMessage> message = webhost::parse_relayed_message(text ? text : "");
    g_free(text);
    if (!message) return;
    native->handlers.web_message(message->text, message->document_address);
}

// Zoom stays at 100 % unless the record enables the zoom keys: then Ctrl with +, - and 0, and
// Ctrl with the wheel, zoom the page as in a browser. Pinch gestures only zoom when enabled.
gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
    auto* native = static_cast<GtkBackend::NativeWindow*>(data);
    if (!native->zoom_hotkeys || !(event->state & GDK_CONTROL_MASK)) return FALSE;
    WebKitWebView* view = WEBKIT_WEB_VIEW(widget);
    const double level = webkit_web_view_get_zoom_level(view);
    switch (event->keyval) {
        case GDK_KEY_plus: case GDK_KEY_equal: case GDK_KEY_KP_Add:
            webkit_web_view_set_zoom_level(view, std::min(level * 1.1, 5.0));
            return TRUE;
        case GDK_KEY_minus: case GDK_KEY_KP_Subtract:
            webkit_web_view_set_zoom_level(view, std::max(level / 1.1, 0.25));
            return TRUE;
        case GDK_KEY_0: case GDK_KEY_KP_0:
            webkit_web_view_set_zoom_level(view, 1.0);
            return TRUE;
        default:
            return FALSE;
    }
}

gboolean on_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer data) {
    auto* native = static_cast<GtkBackend::NativeWindow*>(data);
    if (!native->zoom_hotkeys || !(event->state & GDK_CONTROL_MASK)) return FALSE;
    WebKitWebView* view = WEBKIT_WEB_VIEW(widget);
    double dx = 0, dy = 0;
    if (event->direction == GDK_SCROLL_UP) dy = -1;
    else if (event->direction == GDK_SCROLL_DOWN) dy = 1;
    else if (event->direction == GDK_SCROLL_SMOOTH) gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy);
    if (dy == 0) return TRUE;
    const double level = webkit_web_view_get_zoom_level(view);
    webkit_web_view_set_zoom_level(view, std::clamp(dy < 0 ? level * 1.1 : level / 1.1, 0.25, 5.0));
    return TRUE;
}

gboolean on_any_event(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* native = static_cast<GtkBackend::NativeWindow*>(data);
    return event->type == GDK_TOUCHPAD_PINCH && !native->zoom_hotkeys;
}

// ---- drag and drop ---------------------------------------------------------------------------------

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// Files dragged in from outside; drags that start in the page itself stay the page's.
bool is_outside_file_drag(GtkWidget* view, GdkDragContext* context) {
    if (gtk_drag_get_source_widget(context) == view) return false;
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
    return false;
}

std::vector<std::string> dropped_paths(GtkSelectionData* data) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(data);
    if (!uris) return paths;
    for (gchar** u = uris; *u; ++u) {
        if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    g_strfreev(uris);
    return paths;
}

}  // namespace


namespace {

void report_drag(GtkBackend::NativeWindow* native, platform::window_event::DragKind kind,
                 std::vector<std::string> paths = {}) {
    platform::window_event::DragDrop event;
    event.kind = kind;
    event.paths = std::move(paths);
    event.x = native->drag->x;
    event.y = native->drag->y;
    native->backend->report(native->id, event);
}

void note_position(GtkBackend::NativeWindow* native, GtkWidget* view, gint x, gint y) {
    const int scale = gtk_widget_get_scale_factor(view);
    native->drag->x = x * scale;
    native->drag->y = y * scale;
}

void cancel_pending_leave(GtkBackend::NativeWindow* native) {
    if (native->drag->pending_leave) g_source_remove(std::exchange(native->drag->pending_leave, 0));
}

gboolean on_drag_motion(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* native = static_cast<GtkBackend::NativeWindow*>(data);
    if (!is_outside_file_drag(view, context)) return FALSE;
    cancel_pending_leave(native);
    note_position(native, view, x, y);
    using Phase = GtkBackend::DragState::Phase;
    if (native->drag->phase == Phase::None) {
        // Enter carries the paths: ask for them first, and report once they arrive.
        native->drag->phase = Phase::Entering;
        gtk_drag_get_data(view, context, uri_list_atom(), time);
    } else if (native->drag->phase == Phase::Inside) {
        report_drag(native, platform::window_event::DragKind::Over);
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;  // the page never sees the drag
}

void on_drag_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer data) {
    auto* native = static_cast<GtkBackend::NativeWindow*>(data);
    if (native->drag->phase == GtkBackend::DragState::Phase::None || !is_outside_file_drag(view, context)) return;
    // GTK sends a leave before every drop; it is only a real leave when no drop follows.
    cancel_pending_leave(native);
    native->drag->pending_leave = g_idle_add(
        [](gpointer data) -> gboolean {
            auto* native = static_cast<GtkBackend::NativeWindow*>(data);
            native->drag->pending_leave = 0;
            if (native->drag->phase != GtkBackend::DragState::Phase::Dropping) {
                native->drag->phase = GtkBackend::DragState::Phase::None;
                report_drag(native, platform::window_event::DragKind::Leave);
            }
            return G_SOURCE_REMOVE;
        },
        native);
    g_signal_stop_emission_by_name(view, "drag-leave");
}

gboolean on_drag_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* native = static_cast<GtkBackend::NativeWindow*>(data);
    if (!is_outside_file_drag(view, context)) return FALSE;
    cancel_pending_leave(native);
    note_position(native, view, x, y);
    native->drag->phase = GtkBackend::DragState::Phase::Dropping;
    gtk_drag_get_data(view, context, uri_list_atom(), time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                           guint, guint time, gpointer data) {
    auto* native = static_cast<GtkBackend::NativeWindow*>(data);
    using Phase = GtkBackend::DragState::Phase;
    const Phase phase = native->drag->phase;
    if (phase != Phase::Entering && phase != Phase::Dropping) return;
    g_signal_stop_emission_by_name(view, "drag-data-received");
    std::vector<std::string> paths = dropped_paths(selection);
    if (phase == Phase::Entering) {
        native->drag->phase = Phase::Inside;
        report_drag(native, platform::window_event::DragKind::Enter, std::move(paths));
        return;
    }
    native->drag->phase = Phase::None;
    report_drag(native, platform::window_event::DragKind::Drop, std::move(paths));
    gtk_drag_finish(context, TRUE, FALSE, time);
}

}  // namespace

// ---- creation --------------------------------------------------------------------------------------

namespace {

// A fresh DOM event name per web view, so that nothing in a page can guess where the shim sends.
std::string relay_event_name() {
    std::array<std::uint8_t, 12> bytes{};
    if (!base::os_random_bytes(bytes)) {
        for (auto& b : bytes) b = static_cast<std::uint8_t>(g_random_int());
    }
    std::string name = "velorin-ipc-";
    static const char* hex = "0123456789abcdef";
    for (std::uint8_t b : bytes) {
        name += hex[b >> 4];
        name += hex[b & 15];
    }
    return name;
}

}  // namespace

Result<void> GtkBackend::create_webview_impl(WindowId id, const webhost::WebViewRecord& record) {
    NativeWindow* native = &live(id);

    WebKitWebContext* context = web_context_for(record);
    register_schemes(context, record);
    native->schemes = record.custom_schemes;
    native->handlers = record.handlers;
    native->zoom_hotkeys = record.zoom_hotkeys_enabled;

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, !record.javascript_disabled);
    webkit_settings_set_enable_developer_extras(settings, record.devtools);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, record.swipe_navigation);
    webkit_settings_set_media_playback_requires_user_gesture(settings, !record.autoplay_without_gesture);
    if (record.user_agent) webkit_settings_set_user_agent(settings, record.user_agent->c_str());

    // The message shim first, then the record's scripts in order; all at document start, in
    // every frame. The channel itself lives in a private world, behind a relay that only
    // forwards what the top-level document posts (WebKitGTK does not say which frame posted).
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto add_script = [&](const std::string& text, const char* world) {
        WebKitUserScript* script =
            world ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr,
                                                     nullptr)
                  : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    };
    const std::string world(webhost::kMessageWorldName);
    const std::string relay_event = relay_event_name();
    add_script(webhost::message_relay_script(relay_event), world.c_str());
    add_script(webhost::relayed_message_shim_script(relay_event), nullptr);
    const std::string signal = "script-message-received::" + std::string(webhost::kMessageHandlerName);
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), native);
    webkit_user_content_manager_register_script_message_handler_in_world(
        content, std::string(webhost::kMessageHandlerName).c_str(), world.c_str());
    for (const webhost::InitScript& script : record.init_scripts)
        if (!script.text.empty()) add_script(script.text, nullptr);

    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies(
        "autoplay", record.autoplay_without_gesture ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
        nullptr);

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                              "user-content-manager", content, "website-policies", policies,
                                              nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(policies);
    WebKitWebView* web_view = WEBKIT_WEB_VIEW(view);

    if (auto background = webhost::engine_background(record)) {
        const GdkRGBA rgba{background->r / 255.0, background->g / 255.0, background->b / 255.0,
                           background->a / 255.0};
        webkit_web_view_set_background_color(web_view, &rgba);
    }
    if (record.theme) {
        // The engine's prefers-color-scheme follows GTK's dark-theme preference.
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                     *record.theme == manifest::Theme::Dark, nullptr);
    }

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), native);
    g_signal_connect(view, "create", G_CALLBACK(on_create), native);
    g_signal_connect(view, "close", G_CALLBACK(on_close), native);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), native);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), native);
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), native);
    g_signal_connect(view, "scroll-event", G_CALLBACK(on_scroll), native);
    g_signal_connect(view, "event", G_CALLBACK(on_any_event), native);
    if (record.drag_drop_takeover) {
        native->drag = std::make_unique<DragState>();
        g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), native);
        g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), native);
        g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), native);
        g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), native);
    }

    // In a box, so that a window menu can later sit above the web view without moving it.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(box), view, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(native->window), box);
    native->webview = view;
    load_first(web_view, webhost::first_navigation(record, webhost::SchemeForm::SchemeHost));

    // The record's visibility is the web view's; the window's own comes from its definition.
    gtk_widget_show(box);
    if (record.visible) gtk_widget_show(view);
    if (native->shown) gtk_widget_show(native->window);
    if (record.focus) gtk_widget_grab_focus(view);
    return {};
}

void GtkBackend::evaluate_script_impl(WindowId id, std::string script) {
    GtkWidget* view = live(id).webview;
    if (!view) return;  // the page is gone: nothing to tell
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
}

}  // namespace velorin::platform::gtk
