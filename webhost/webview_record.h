// What a web view is created from. The shell builds it from the window definition and the
// manifest; the backend applies it to its engine.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "manifest/window_definition.h"
#include "webhost/http_message.h"

namespace velorin::webhost {

// A script the engine runs before any script of each new document.
struct InitScript {
    std::string text;
    // Kept as the page bridge asks, but not applied: every script runs in every frame.
    bool main_frame_only = false;
};

struct WebViewRecord {
    std::string label;
    // The first address; absent means no navigation ("about:blank").
    std::optional<std::string> start_address;
    // Where the engine keeps cookies, storage and cache between runs.
    std::string data_directory;
    bool incognito = false;
    bool javascript_disabled = false;
    std::optional<std::string> user_agent;
    bool devtools = false;
    bool zoom_hotkeys_enabled = false;
    bool focus = true;
    bool visible = true;
    bool transparent = false;
    std::optional<manifest::Color> background_color;
    std::optional<manifest::Theme> theme;
    // Engines that address custom schemes as hosts reach them over https rather than http.
    bool use_https_scheme = false;
    // The custom schemes this web view serves, by scheme name. The shell fills them in; the
    // backend registers each name and hands the scheme's requests to its handler.
    std::map<std::string, SchemeHandler> custom_schemes;
};

}  // namespace velorin::webhost

#include "base/error.h"
#include "manifest/manifest.h"
#include "webhost/local_origin.h"

namespace velorin::webhost {

// Builds the record of a window's web view. `local_data_dir` is the user's local application-data
// folder (on Linux the XDG data home).
Result<WebViewRecord> make_webview_record(const manifest::WindowDefinition& definition,
                                          const manifest::AppManifest& manifest,
                                          const std::string& local_data_dir, SchemeForm form);

// The first address of a window: an external or custom URL unchanged, an application path
// resolved against the local origin ("index.html" is its root). "about:blank" means none; a data:
// address is refused.
Result<std::optional<std::string>> resolve_start_address(const manifest::WindowUrl& url,
                                                         SchemeForm form, bool use_https);

// The browsing-data folder: the default is the local data folder joined with the identifier.
std::string resolve_data_directory(const manifest::WindowDefinition& definition,
                                   const manifest::AppManifest& manifest,
                                   const std::string& local_data_dir);

}  // namespace velorin::webhost
