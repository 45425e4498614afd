// What a web view is created from. The shell builds it from the window definition and the
// manifest; the backend applies it to its engine. Everything an engine is told (its argument
// string, its settings in order, the background it starts with, the scripts in order, which
// requests it hands to which scheme) is decided here, so that both backends apply one record.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"
#include "manifest/manifest.h"
#include "manifest/window_definition.h"
#include "webhost/content_process.h"
#include "webhost/http_message.h"
#include "webhost/local_origin.h"

namespace velorin::webhost {

// A script the engine runs before any script of each new document.
struct InitScript {
    std::string text;
    // Kept as the page bridge asks, but not applied: every script runs in every frame.
    bool main_frame_only = false;
};

// An HTTP or SOCKS5 proxy: host as text (an IPv6 address keeps its brackets), port as decimal.
struct ProxyEndpoint {
    enum class Kind { Http, Socks5 };
    Kind kind = Kind::Http;
    std::string host;
    std::string port;
    friend bool operator==(const ProxyEndpoint&, const ProxyEndpoint&) = default;
};

enum class PageLoad { Started = 0, Finished = 1 };

// A page's request for a new window: the address and, where the page gave them, the position and
// size it asked for.
struct NewWindowRequest {
    struct Point {
        double x = 0, y = 0;
    };
    struct Extent {
        double width = 0, height = 0;
    };
    std::string address;
    std::optional<Point> position;
    std::optional<Extent> size;
};

// The handlers the shell installs in a web view. Empty ones mean the engine's own behaviour: with
// no new-window handler a request for a new window is swallowed, with no title handler the page
// title is not observed, with no download handlers downloads are the engine's.
struct WebViewHandlers {
    // Decides each top-level navigation before it starts: true allows it.
    std::function<bool(std::string_view address)> navigation;
    // Load started and finished, with the web view's current address.
    std::function<void(PageLoad kind, std::string_view address)> page_load;
    // A message the page posted on the engine's message channel, with the posting document's
    // address.
    std::function<void(std::string_view message, std::string_view document_address)> web_message;
    // The page closed itself (window.close()): its web view is gone, the window stays.
    std::function<void()> closed;
    // Not installed in this program; kept so that the record says so explicitly.
    std::function<void(const NewWindowRequest& request)> new_window;
    std::function<void(std::string_view title)> document_title;
    // A download is about to start: true lets it; then how it ended, with the file it wrote.
    std::function<bool(std::string_view address)> download_started;
    std::function<void(std::string_view address, std::string_view path, bool succeeded)> download_finished;
    // The engine's process that ran the page went away without being asked to: true loads the
    // page again. With no handler the engine's own display of the failure stays.
    std::function<bool(ContentProcessEnd reason)> content_process_gone;
};

struct WebViewRecord {
    std::string label;
    // The first address; absent means no navigation ("about:blank").
    std::optional<std::string> start_address;
    bool visible = true;
    bool focus = true;
    bool transparent = false;
    std::optional<manifest::Color> background_color;
    // Zoom hotkeys, Ctrl+wheel and pinch zoom.
    bool zoom_hotkeys_enabled = false;
    bool devtools = false;            // never switched on
    bool swipe_navigation = false;    // never switched on
    bool incognito = false;
    bool autoplay_without_gesture = true;
    bool javascript_disabled = false;
    bool general_autofill = true;
    bool clipboard_read_grant = false;  // only a web view builder could ask for it
    std::optional<std::string> user_agent;
    std::optional<ProxyEndpoint> proxy;
    std::optional<std::string> additional_browser_args;
    bool browser_extensions = false;
    std::optional<std::string> extensions_folder;
    manifest::ScrollBarStyle scroll_bar_style = manifest::ScrollBarStyle::Default;
    bool default_context_menus = true;
    bool browser_accelerator_keys = true;
    // Engines that address custom schemes as hosts reach them over https rather than http.
    bool use_https_scheme = false;
    // Always set by the shell from the window's current theme.
    std::optional<manifest::Theme> theme;
    // Files dropped on the web view become the shell's drag events instead of an HTML drop.
    bool drag_drop_takeover = false;
    // Where the engine keeps cookies, storage and cache between runs; empty for none.
    std::string data_directory;
    std::vector<InitScript> init_scripts;
    // A web view builder's alternatives to the definition's address: headers sent with the first
    // navigation, and a document given as text, shown when there is no start address.
    std::vector<std::pair<std::string, std::string>> request_headers;
    std::optional<std::string> html;
    // The custom schemes this web view serves, by scheme name. The shell fills them in; the
    // backend registers each name and hands the scheme's requests to its handler on the main
    // thread, where the engine gives them over.
    std::map<std::string, SchemeHandler> custom_schemes;
    // Schemes whose handler the shell runs on the main thread, where the engine hands over the
    // request, instead of passing it on to a worker: the page bridge, whose commands work on the
    // live windows.
    std::set<std::string> main_thread_schemes;
    WebViewHandlers handlers;
};

// Builds the record of a window's web view. `local_data_dir` is the user's local application-data
// folder (on Linux the XDG data home). Fails for a data: start address and an unusable proxy.
Result<WebViewRecord> make_webview_record(const manifest::WindowDefinition& definition,
                                          const manifest::AppManifest& manifest,
                                          const std::string& local_data_dir, SchemeForm form);

// The first address of a window: an external or custom URL unchanged, an application path
// resolved against the local origin ("index.html" is its root). "about:blank" means none; a data:
// address is refused.
Result<std::optional<std::string>> resolve_start_address(const manifest::WindowUrl& url,
                                                         SchemeForm form, bool use_https);

// The browsing-data folder: the default is the local data folder joined with the identifier; an
// absolute folder is used as it is; a relative one lives below local data / label, unless it has
// a parent step, in which case it is used as it is (against the current folder).
std::string resolve_data_directory(const manifest::WindowDefinition& definition,
                                   const manifest::AppManifest& manifest,
                                   const std::string& local_data_dir);

// The proxy of `proxyUrl`: http or socks5 with the scheme's default port when none is given.
// Any other scheme: "Invalid proxy url".
Result<ProxyEndpoint> proxy_endpoint(const base::Url& url);

// The engine's command-line arguments: the additional arguments verbatim when given; otherwise
// the disabled features, the autoplay policy and the proxy.
std::string browser_arguments(const WebViewRecord& record);

// The background the engine starts with: fully transparent for a transparent web view;
// otherwise the configured colour with its alpha forced to 0 (when 0) or 255; none without one.
// `opaque_only` is for systems whose engine cannot draw a translucent web view: there a colour
// always gets alpha 255 and a transparent web view gets nothing.
std::optional<manifest::Color> engine_background(const WebViewRecord& record, bool opaque_only = false);

// One engine setting, in the order it is applied. `optional` ones are skipped silently where the
// engine has no such setting.
struct EngineSetting {
    std::string_view name;
    std::variant<bool, std::string> value;
    bool optional = false;
    friend bool operator==(const EngineSetting&, const EngineSetting&) = default;
};
std::vector<EngineSetting> engine_settings(const WebViewRecord& record);

// The script that defines a frozen `window.ipc.postMessage` for the page bridge. It is registered
// before the record's own scripts.
//
// Where the engine names the posting frame (Windows), the shim posts straight to the engine's
// channel. WebKitGTK does not say which frame posted a message, so there the channel is only
// reachable from a private script world: the shim hands the text to a relay in that world through
// a DOM event whose name is drawn per web view, and the relay forwards only what the top-level
// document sent. A frame of another origin thus cannot post in the name of the page around it.
std::string message_shim_script();  // window.chrome.webview.postMessage
std::string relayed_message_shim_script(std::string_view event_name);
// The relay, run in the private world `kMessageWorldName` of every frame. It posts
// "<document address>\n<text>": the address of the document that sent the text, read in the
// private world, so page script cannot hand over another; it can only move its own address
// within its origin (history.pushState), as it could the web view's. The web view's own address
// is no substitute: it moves to the next page as soon as a navigation starts, while the old
// document still runs.
std::string message_relay_script(std::string_view event_name);

struct RelayedMessage {
    std::string document_address;
    std::string text;
};
// Splits what the relay posted; nullopt when it is not in the relay's form (a document address
// never holds a line break, so the first one ends it).
std::optional<RelayedMessage> parse_relayed_message(std::string_view posted);
// Name of the WebKit script message handler and of the private world that carry the messages.
inline constexpr std::string_view kMessageHandlerName = "ipc";
inline constexpr std::string_view kMessageWorldName = "velorin-bridge";

// The request filter of a custom scheme for engines that address schemes as hosts:
// "http://<name>.*" (or https).
std::string scheme_request_filter(std::string_view scheme, bool use_https);

// The address the first navigation goes to. For engines that address schemes as hosts, a start
// address in one of the record's custom schemes becomes http(s)://<scheme>.localhost + the rest.
std::optional<std::string> first_navigation_address(const WebViewRecord& record, SchemeForm form);

// What a new web view does first: go to an address (with the record's request headers), show a
// document given as text, or nothing.
struct FirstNavigation {
    enum class Kind { None, Address, Html };
    Kind kind = Kind::None;
    std::string text;  // the address, or the document
    std::vector<std::pair<std::string, std::string>> headers;
    friend bool operator==(const FirstNavigation&, const FirstNavigation&) = default;
};
FirstNavigation first_navigation(const WebViewRecord& record, SchemeForm form);

// The options the Windows engine's environment is created with, once per web view. Everything
// else stays at the engine's defaults; the browser folder is never given, so the runtime is found
// the engine's own way.
struct EngineEnvironment {
    std::string browser_arguments;
    std::string language;
    manifest::ScrollBarStyle scroll_bar_style = manifest::ScrollBarStyle::Default;
    bool browser_extensions = false;
    std::string target_version;
    friend bool operator==(const EngineEnvironment&, const EngineEnvironment&) = default;
};
// `target_version` is the runtime version the engine's SDK was made for (the Windows build takes
// it from the SDK it is compiled against): older runtimes refuse to start.
EngineEnvironment engine_environment(const WebViewRecord& record, std::string language,
                                     std::string target_version);

// A BCP 47 language tag from a POSIX locale name ("de_CH.UTF-8@euro" -> "de-CH"); none for the
// "C" and "POSIX" locales.
std::optional<std::string> language_from_posix_locale(std::string_view locale);

}  // namespace velorin::webhost
