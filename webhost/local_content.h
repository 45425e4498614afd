// The local content scheme: answers requests to the local origin from the embedded files.
//
// Every request is resolved alone from the read-only asset provider: address to path, path to
// asset (with the fallbacks that let a single-page application answer any route), the page's
// policy, the content type, and the response. Methods are not distinguished, and nothing is
// cached; the handler may run on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "webhost/asset_provider.h"
#include "manifest/manifest.h"
#include "webhost/http_message.h"
#include "webhost/local_origin.h"

namespace velorin::webhost {

// Receives the handler's debug records; silent when empty.
using DebugLog = std::function<void(std::string_view message)>;

// The name under which the application's free-form extra header is sent.
inline constexpr std::string_view kCustomHeaderName = "Velorin-Custom-Header";

struct LocalContentOptions {
    // Names the local origin in Access-Control-Allow-Origin.
    SchemeForm form = SchemeForm::SchemeHost;
    bool use_https = false;
    // From the manifest's security section.
    std::optional<manifest::Csp> csp;
    manifest::AssetCspOptOut csp_opt_out = false;
    std::optional<manifest::HeaderConfig> headers;
    DebugLog debug;
};

// The options of one web view: the security section of the manifest and the local origin's form.
LocalContentOptions local_content_options(const manifest::SecurityConfig& security, SchemeForm form,
                                          bool use_https);

// The requested path of an address in the scheme's own form: cut at the first "?" or "#", then
// the part after "<scheme>://localhost". Empty when the address does not start with that prefix
// or is exactly the prefix.
std::string request_path(std::string_view internal_address);

// The asset key of a path: its components (split at "/" and "\", empty and "." ones dropped, ".."
// kept) joined as "/a/b"; "/" when there are none.
std::string asset_key(std::string_view path);

struct ResolvedAsset {
    // The requested path after decoding, without its leading "/" ("index.html" for the root).
    std::string path;
    // The key that was found.
    std::string key;
    std::vector<std::uint8_t> bytes;
};

// Finds the asset of a requested path: the path itself, then with ".html", then with
// "/index.html", then "/index.html". Each fallback is reported to `debug`. Fails with
// "asset not found: <path>" when none exists.
Result<ResolvedAsset> resolve_asset(const webhost::AssetProvider& assets, std::string_view path,
                                    const DebugLog& debug = {});

// The Content-Type of an asset: sniffed from its bytes (except for .svg paths) when that gives
// something more specific than text, else from the path's extension, "text/html" by default.
std::string content_type_for(std::span<const std::uint8_t> bytes, std::string_view path);

// The manifest's extra response headers, in the record's field order.
HttpHeaders configured_headers(const manifest::HeaderConfig& config);

class LocalContentHandler {
  public:
    // `assets` must outlive the handler.
    LocalContentHandler(const webhost::AssetProvider& assets, LocalContentOptions options);

    // 200 with the asset, or 500 with the resolution error as text.
    HttpResponse handle(const HttpRequest& request) const;

  private:
    const webhost::AssetProvider& m_assets;
    LocalContentOptions m_options;
    std::string m_origin;
};

// The scheme handler that answers with `handler` on the calling thread.
SchemeHandler local_content_scheme(std::shared_ptr<const LocalContentHandler> handler);

}  // namespace velorin::webhost
