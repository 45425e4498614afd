// The page's half of the bridge: the scripts every document of a web view runs before its own.
// Their sources are bridge/js/*.js, embedded when the program is built; the scripts the host
// evaluates in a page later are in callback_channel.h and event_scripts.h.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "webhost/webview_record.h"

namespace velorin::bridge {

// The name by which pages see the plain bridge pattern.
inline constexpr std::string_view kPlainPatternName = "brownfield";

// What the page scripts are rendered with. Fixed for the run.
struct PageScriptSettings {
    std::string invoke_key;
    // "windows" or "linux": how custom schemes are addressed, and the path separators.
    std::string os_name;
    // Prepends Object.freeze(Object.prototype) to the core bundle.
    bool freeze_prototype = false;
    std::string pattern = std::string(kPlainPatternName);
    // Custom schemes addressed as hosts are reached over https instead of http.
    bool use_https_scheme = false;
};

// The scripts of one run. Everything that is the same for every web view (the transport with the
// invoke key, the core bundle, the module scripts) is rendered once, here.
class PageScripts {
public:
    explicit PageScripts(const PageScriptSettings& settings);

    // In the order the engine must run them: bootstrap, transport, metadata, core bundle, the
    // path and event module scripts (each in a function of its own), then `extra_scripts` as
    // they are. Every one is marked main-frame-only; empty texts are left out.
    std::vector<webhost::InitScript> for_webview(std::string_view window_label,
                                                 std::string_view webview_label,
                                                 std::span<const std::string> extra_scripts = {}) const;

private:
    PageScriptSettings m_settings;
    std::string m_bootstrap;
    std::string m_transport;
    std::string m_core_bundle;
    std::string m_path_module;
    std::string m_event_module;
};

// The same as PageScripts(settings).for_webview(...), for a single use.
std::vector<webhost::InitScript> page_init_scripts(const PageScriptSettings& settings,
                                                   std::string_view window_label,
                                                   std::string_view webview_label,
                                                   std::span<const std::string> extra_scripts = {});

}  // namespace velorin::bridge
