#include "webhost/webview_record.h"

#include <filesystem>

namespace velorin::webhost {

Result<std::optional<std::string>> resolve_start_address(const manifest::WindowUrl& url,
                                                         SchemeForm form, bool use_https) {
    std::string address;
    if (const auto* app = std::get_if<manifest::AppPath>(&url)) {
        std::string origin = local_origin(form, use_https);
        std::string path = app->path;
        if (path == "index.html") path.clear();
        while (!path.empty() && path.front() == '/') path.erase(path.begin());
        address = origin + "/" + path;
    } else {
        address = manifest::window_url_text(url);
    }
    if (address.rfind("data:", 0) == 0)
        return fail(ErrorKind::Unsupported, "data URLs are not supported as a window's start address");
    if (address == "about:blank") return std::optional<std::string>{};
    return std::optional<std::string>{address};
}

std::string resolve_data_directory(const manifest::WindowDefinition& definition,
                                   const manifest::AppManifest& manifest,
                                   const std::string& local_data_dir) {
    namespace fs = std::filesystem;
    const fs::path base = fs::path(local_data_dir);
    if (!definition.data_directory) return (base / manifest.identity.identifier).string();
    const fs::path configured(*definition.data_directory);
    if (configured.is_absolute()) return configured.string();
    // A relative path with a parent step is taken as it is; any other relative path lives in a
    // folder of the window's own below the local data folder.
    for (const auto& part : configured)
        if (part == "..") return configured.string();
    return (base / definition.label / configured).string();
}

Result<ProxyEndpoint> proxy_endpoint(const base::Url& url) {
    ProxyEndpoint proxy;
    std::uint16_t default_port = 0;
    if (url.scheme == "http") {
        proxy.kind = ProxyEndpoint::Kind::Http;
        default_port = 80;
    } else if (url.scheme == "socks5") {
        proxy.kind = ProxyEndpoint::Kind::Socks5;
        default_port = 1080;  // the port registered for SOCKS
    } else {
        return fail(ErrorKind::InvalidInput, "Invalid proxy url");
    }
    if (!url.host || url.host->empty()) return fail(ErrorKind::InvalidInput, "Invalid proxy url");
    proxy.host = *url.host;  // serialized: an IPv6 address keeps its brackets
    proxy.port = std::to_string(url.port.value_or(default_port));
    return proxy;
}

std::string browser_arguments(const WebViewRecord& record) {
    if (record.additional_browser_args) return *record.additional_browser_args;
    std::string args = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
    if (record.autoplay_without_gesture) args += " --autoplay-policy=no-user-gesture-required";
    if (record.proxy) {
        args += record.proxy->kind == ProxyEndpoint::Kind::Http ? " --proxy-server=http://"
                                                                : " --proxy-server=socks5://";
        args += record.proxy->host + ":" + record.proxy->port;
    }
    return args;
}

std::optional<manifest::Color> engine_background(const WebViewRecord& record, bool opaque_only) {
    if (record.transparent) {
        if (opaque_only) return std::nullopt;
        return manifest::Color{0, 0, 0, 0};
    }
    if (!record.background_color) return std::nullopt;
    manifest::Color color = *record.background_color;
    // Engines draw either an opaque or a fully clear background; anything in between is opaque.
    color.a = (color.a == 0 && !opaque_only) ? 0 : 255;
    return color;
}

std::vector<EngineSetting> engine_settings(const WebViewRecord& record) {
    std::vector<EngineSetting> settings = {
        {"IsStatusBarEnabled", false},
        {"AreDefaultContextMenusEnabled", record.default_context_menus},
        {"IsZoomControlEnabled", record.zoom_hotkeys_enabled},
        {"AreDevToolsEnabled", record.devtools},
        {"IsScriptEnabled", !record.javascript_disabled},
    };
    if (record.user_agent) settings.push_back({"UserAgent", *record.user_agent, true});
    // Accelerator keys are only ever switched off, never set to their default.
    if (!record.browser_accelerator_keys)
        settings.push_back({"AreBrowserAcceleratorKeysEnabled", false, true});
    settings.push_back({"IsGeneralAutofillEnabled", record.general_autofill, true});
    settings.push_back({"IsPinchZoomEnabled", record.zoom_hotkeys_enabled, true});
    settings.push_back({"IsSwipeNavigationEnabled", record.swipe_navigation, true});
    settings.push_back({"IsNonClientRegionSupportEnabled", true, true});
    return settings;
}

std::string message_shim_script() {
    return "Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: s=> "
           "window.chrome.webview.postMessage(s) }) });";
}

namespace {

// A JavaScript string literal for an event name (letters, digits and '-' only, see the callers).
std::string js_name(std::string_view name) { return "\"" + std::string(name) + "\""; }

}  // namespace

std::string relayed_message_shim_script(std::string_view event_name) {
    // Everything is taken before any page script runs, and the name stays in the closure: the
    // function the page can see (and print) holds neither. Nothing the page can replace later is
    // looked up while a message is on its way (`Function.prototype.call`, `String`, getters on
    // `Object.prototype` read by an event's option dictionary), so no page function ever sees a
    // message, which carries the invoke key.
    //
    // One event object carries every message (re-initialised, then dispatched again): a fresh one
    // per message costs an allocation and a wrapper in each world, which is most of the
    // hand-over. A message sent while that event is still being dispatched, which only a listener
    // of its private name could do, gets an event of its own, because an event in dispatch cannot
    // be re-initialised. The event keeps no message once it has been delivered.
    return "(function () { const name = " + js_name(event_name) +
           "; const target = document; const apply = Reflect.apply; "
           "const dispatch = EventTarget.prototype.dispatchEvent; const Message = CustomEvent; "
           "const init = CustomEvent.prototype.initCustomEvent; const toText = String; "
           "const message = new Message(name); let sending = false; "
           "const deliver = (event, text) => { apply(init, event, [name, false, false, text]); "
           "apply(dispatch, target, [event]); }; "
           "const send = (text) => { if (sending) { deliver(new Message(name), text); return; } "
           "sending = true; try { deliver(message, text); } finally { "
           "apply(init, message, [name, false, false, null]); sending = false; } }; "
           "Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: s=> { send(toText(s)); } }) "
           "}); })();";
}

std::string message_relay_script(std::string_view event_name) {
    return "(function () { if (window !== window.top) return; const channel = "
           "window.webkit.messageHandlers." + std::string(kMessageHandlerName) +
           "; document.addEventListener(" + js_name(event_name) +
           ", (event) => { if (typeof event.detail === 'string') "
           "channel.postMessage(document.URL + '\\n' + event.detail); }); })();";
}

std::optional<RelayedMessage> parse_relayed_message(std::string_view posted) {
    const auto end = posted.find('\n');
    if (end == std::string_view::npos || end == 0) return std::nullopt;
    return RelayedMessage{std::string(posted.substr(0, end)), std::string(posted.substr(end + 1))};
}

std::string scheme_request_filter(std::string_view scheme, bool use_https) {
    return std::string(use_https ? "https" : "http") + "://" + std::string(scheme) + ".*";
}

std::optional<std::string> first_navigation_address(const WebViewRecord& record, SchemeForm form) {
    if (!record.start_address) return std::nullopt;
    const std::string& address = *record.start_address;
    if (form != SchemeForm::HostSuffix) return address;
    const auto colon = address.find(':');
    if (colon == std::string::npos) return address;
    const std::string scheme = address.substr(0, colon);
    if (!record.custom_schemes.contains(scheme)) return address;
    // <scheme>://<rest> -> http(s)://<scheme>.localhost/<rest after the host>
    std::string rest = address.substr(colon + 1);
    if (rest.rfind("//", 0) == 0) {
        const auto path = rest.find_first_of("/?#", 2);
        rest = path == std::string::npos ? std::string() : rest.substr(path);
    }
    if (rest.empty() || rest.front() != '/') rest.insert(rest.begin(), '/');
    return std::string(record.use_https_scheme ? "https" : "http") + "://" + scheme + ".localhost" + rest;
}

FirstNavigation first_navigation(const WebViewRecord& record, SchemeForm form) {
    if (auto address = first_navigation_address(record, form))
        return {FirstNavigation::Kind::Address, std::move(*address), record.request_headers};
    if (record.html) return {FirstNavigation::Kind::Html, *record.html, {}};
    return {};
}

EngineEnvironment engine_environment(const WebViewRecord& record, std::string language,
                                     std::string target_version) {
    return {browser_arguments(record), std::move(language), record.scroll_bar_style, record.browser_extensions,
            std::move(target_version)};
}

std::optional<std::string> language_from_posix_locale(std::string_view locale) {
    // language[_territory][.codeset][@modifier]
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
    std::string tag(locale);
    for (char& c : tag)
        if (c == '_') c = '-';
    return tag;
}

Result<WebViewRecord> make_webview_record(const manifest::WindowDefinition& definition,
                                          const manifest::AppManifest& manifest,
                                          const std::string& local_data_dir, SchemeForm form) {
    WebViewRecord record;
    record.label = definition.label;
    record.start_address =
        VELORIN_TRY(resolve_start_address(definition.url, form, definition.use_https_scheme));
    if (definition.proxy_url) record.proxy = VELORIN_TRY(proxy_endpoint(*definition.proxy_url));
    record.data_directory = resolve_data_directory(definition, manifest, local_data_dir);
    record.visible = true;  // the window's own visibility follows the definition
    record.focus = definition.flags.focus;
    record.transparent = definition.flags.transparent;
    record.background_color = definition.background_color;
    record.zoom_hotkeys_enabled = definition.zoom_hotkeys_enabled;
    record.devtools = false;  // the definition's devtools key has no effect
    record.incognito = definition.incognito;
    record.javascript_disabled = definition.javascript_disabled;
    record.general_autofill = definition.general_autofill_enabled;
    record.user_agent = definition.user_agent;
    record.additional_browser_args = definition.additional_browser_args;
    record.browser_extensions = definition.browser_extensions_enabled;
    record.scroll_bar_style = definition.scroll_bar_style;
    record.use_https_scheme = definition.use_https_scheme;
    record.theme = definition.theme;
    record.drag_drop_takeover = definition.drag_drop_enabled;
    return record;
}

}  // namespace velorin::webhost
