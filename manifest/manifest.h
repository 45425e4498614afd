// The application manifest: everything that configures the program, fixed when it is built.
// The values are written by the generated context assembly (context/); this header only gives
// the records and their defaults.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/url.h"
#include "manifest/window_definition.h"

namespace velorin::manifest {

// ---- identity ----------------------------------------------------------------------------------

struct Identity {
    std::optional<std::string> product_name;
    std::optional<std::string> version;
    std::string identifier;  // reverse-domain; names the per-user folders
    std::optional<std::string> schema;
    std::optional<std::string> main_binary_name;
    friend bool operator==(const Identity&, const Identity&) = default;
};

// ---- content sources ---------------------------------------------------------------------------

struct FrontendFolder {
    std::string path;
    friend bool operator==(const FrontendFolder&, const FrontendFolder&) = default;
};
struct FrontendFiles {
    std::vector<std::string> files;
    friend bool operator==(const FrontendFiles&, const FrontendFiles&) = default;
};
using FrontendDist = std::variant<base::Url, FrontendFolder, FrontendFiles>;

struct BuildConfig {
    std::optional<base::Url> dev_url;
    std::optional<FrontendDist> frontend_dist;
    std::optional<std::string> before_dev_command;
    std::optional<std::string> before_build_command;
    std::optional<std::string> before_bundle_command;
    std::optional<std::vector<std::string>> features;
    std::vector<std::string> additional_watch_folders;
    bool remove_unused_commands = false;
    friend bool operator==(const BuildConfig&, const BuildConfig&) = default;
};

// ---- security ----------------------------------------------------------------------------------

// A policy as one text, or as directives mapped to their sources.
using CspDirectives = std::map<std::string, std::vector<std::string>>;
using Csp = std::variant<std::string, CspDirectives>;

struct AssetProtocolConfig {
    bool enable = false;
    std::vector<std::string> scope;  // allowed path globs; empty
    friend bool operator==(const AssetProtocolConfig&, const AssetProtocolConfig&) = default;
};

struct BrownfieldPattern {
    friend bool operator==(const BrownfieldPattern&, const BrownfieldPattern&) = default;
};
struct IsolationPattern {
    std::string dir;
    friend bool operator==(const IsolationPattern&, const IsolationPattern&) = default;
};
using PatternConfig = std::variant<BrownfieldPattern, IsolationPattern>;

// Thirteen optional response headers that local responses may carry.
struct HeaderConfig {
    std::optional<std::string> access_control_allow_credentials;
    std::optional<std::string> access_control_allow_headers;
    std::optional<std::string> access_control_allow_methods;
    std::optional<std::string> access_control_expose_headers;
    std::optional<std::string> access_control_max_age;
    std::optional<std::string> cross_origin_embedder_policy;
    std::optional<std::string> cross_origin_opener_policy;
    std::optional<std::string> cross_origin_resource_policy;
    std::optional<std::string> permissions_policy;
    std::optional<std::string> service_worker_allowed;
    std::optional<std::string> timing_allow_origin;
    std::optional<std::string> x_content_type_options;
    std::optional<std::string> custom_header;  // one free-form header of the application
    friend bool operator==(const HeaderConfig&, const HeaderConfig&) = default;
};

using AssetCspOptOut = std::variant<bool, std::vector<std::string>>;

struct SecurityConfig {
    std::optional<Csp> csp;
    std::optional<Csp> dev_csp;
    bool freeze_prototype = false;
    AssetCspOptOut dangerous_disable_asset_csp_modification = false;
    AssetProtocolConfig asset_protocol;
    PatternConfig pattern = BrownfieldPattern{};
    std::vector<std::string> capabilities;
    std::optional<HeaderConfig> headers;
    friend bool operator==(const SecurityConfig&, const SecurityConfig&) = default;
};

// ---- the app section -----------------------------------------------------------------------------

struct TrayIconConfig {
    std::string icon_path;
    std::optional<std::string> id;
    std::optional<std::string> tooltip;
    friend bool operator==(const TrayIconConfig&, const TrayIconConfig&) = default;
};

struct AppConfig {
    std::vector<WindowDefinition> windows;
    SecurityConfig security;
    std::optional<TrayIconConfig> tray_icon;
    bool with_global_api = false;
    bool macos_private_api = false;  // for another operating system; no effect here
    bool enable_gtk_app_id = false;  // for another operating system; no effect here
    friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

// ---- bundle ------------------------------------------------------------------------------------

// How the Windows installer provides the web engine runtime. Only the fixed-runtime mode carries
// a folder, and only it changes what start-up does.
struct DownloadBootstrapper {
    bool silent = true;
    friend bool operator==(const DownloadBootstrapper&, const DownloadBootstrapper&) = default;
};
struct EmbedBootstrapper {
    bool silent = true;
    friend bool operator==(const EmbedBootstrapper&, const EmbedBootstrapper&) = default;
};
struct OfflineInstaller {
    bool silent = true;
    friend bool operator==(const OfflineInstaller&, const OfflineInstaller&) = default;
};
struct FixedRuntime {
    std::string path;  // relative to the executable's folder
    friend bool operator==(const FixedRuntime&, const FixedRuntime&) = default;
};
struct SkipRuntime {
    friend bool operator==(const SkipRuntime&, const SkipRuntime&) = default;
};
using WebviewInstallMode =
    std::variant<DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller, FixedRuntime, SkipRuntime>;

struct BundleConfig {
    bool active = false;
    std::vector<std::string> icon;
    WebviewInstallMode webview_install_mode = DownloadBootstrapper{};
    std::optional<std::string> publisher;
    std::optional<std::string> copyright;
    std::optional<std::string> category;
    std::optional<std::string> short_description;
    std::optional<std::string> long_description;
    friend bool operator==(const BundleConfig&, const BundleConfig&) = default;
};

// ---- the whole manifest -------------------------------------------------------------------------

struct AppManifest {
    Identity identity;
    AppConfig app;
    BuildConfig build;
    BundleConfig bundle;
    std::map<std::string, std::string> plugins;  // plugin name -> its JSON settings; empty
    friend bool operator==(const AppManifest&, const AppManifest&) = default;
};

}  // namespace velorin::manifest
