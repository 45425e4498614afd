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

Result<WebViewRecord> make_webview_record(const manifest::WindowDefinition& definition,
                                          const manifest::AppManifest& manifest,
                                          const std::string& local_data_dir, SchemeForm form) {
    WebViewRecord record;
    record.label = definition.label;
    record.start_address =
        VELORIN_TRY(resolve_start_address(definition.url, form, definition.use_https_scheme));
    record.data_directory = resolve_data_directory(definition, manifest, local_data_dir);
    record.incognito = definition.incognito;
    record.javascript_disabled = definition.javascript_disabled;
    record.user_agent = definition.user_agent;
    record.devtools = false;  // never enabled in a shipped build
    record.zoom_hotkeys_enabled = definition.zoom_hotkeys_enabled;
    record.focus = definition.focus;
    record.visible = definition.visible;
    record.transparent = definition.transparent;
    record.background_color = definition.background_color;
    record.theme = definition.theme;
    record.use_https_scheme = definition.use_https_scheme;
    return record;
}

}  // namespace velorin::webhost
