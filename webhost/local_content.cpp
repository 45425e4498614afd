/*
 * Answers requests for the application's embedded files. An address is cut down to a path, the
 * path is resolved to an asset through a series of fallbacks, and the response is put together
 * from the bytes, a content type, the configured headers and, for pages, a policy. If nothing
 * resolves, the error text is sent instead.
 */
#include "webhost/local_content.h"

#include "base/content_sniffer.h"
#include "base/percent_encoding.h"
#include "webhost/page_policy.h"

namespace velorin::webhost {
namespace {

void record(const DebugLog& debug, const std::string& path, std::string_view next) {
    if (debug)
        debug("Asset `" + path + "` not found; fallback to " + std::string(next));
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace

// Leaves `debug` at its default; a caller who wants the fallbacks logged sets it on the result.
LocalContentOptions local_content_options(const manifest::SecurityConfig& security, SchemeForm form,
                                          bool use_https) {
    LocalContentOptions options;
    options.form = form;
    options.use_https = use_https;
    options.csp = security.csp;
    options.csp_opt_out = security.dangerous_disable_asset_csp_modification;
    options.headers = security.headers;
    return options;
}

// Drops the query and fragment, then the scheme and host, so "/a/b.css?v=1" after the host gives
// "/a/b.css". An address that starts otherwise gives an empty path, which resolve_asset treats as
// a request for index.html.
std::string request_path(std::string_view internal_address) {
    const std::string prefix = std::string(kLocalScheme) + "://localhost";
    std::string_view address = internal_address.substr(0, internal_address.find_first_of("?#"));
    if (!address.starts_with(prefix))
        return {};
    return std::string(address.substr(prefix.size()));
}

// Brings a path into the provider's key form: both kinds of slash separate, empty and "." parts
// vanish, and each remaining part gets a leading slash. "a//./b\c.js" becomes "/a/b/c.js", and a
// path with no parts left becomes "/".
std::string asset_key(std::string_view path) {
    std::string key;
    std::size_t from = 0;
    while (from <= path.size()) {
        const std::size_t end = std::min(path.find_first_of("/\\", from), path.size());
        const std::string_view part = path.substr(from, end - from);
        // After the last part this is path.size() + 1, which ends the loop.
        from = end + 1;
        if (part.empty() || part == ".")
            continue;
        key += '/';
        key += part;
    }
    return key.empty() ? "/" : key;
}

// The first hit wins. "/about" is tried as "/about.html" and "/about/index.html" after its own
// name, then "/index.html" serves for any path, so NotFound means that even this page is absent.
Result<ResolvedAsset> resolve_asset(const webhost::AssetProvider& assets,
                                    std::string_view requested, const DebugLog& debug) {
    // Done before decoding, so just a literal slash is cut, not an encoded one. A request for "/"
    // becomes empty here and turns into index.html below.
    if (requested.ends_with('/'))
        requested.remove_suffix(1);
    std::string path = base::percent_decode_utf8_lossy(requested);
    if (path.empty())
        path = "index.html";
    else if (path.front() == '/')
        path.erase(0, 1);

    // The result keeps the path as requested beside the key that matched, which may differ after a
    // fallback: "about" with "/about.html".
    auto found = [&](std::string key) -> std::optional<ResolvedAsset> {
        if (auto bytes = assets.get(key))
            return ResolvedAsset{path, std::move(key), std::move(*bytes)};
        return std::nullopt;
    };
    if (auto hit = found(asset_key(path)))
        return std::move(*hit);
    record(debug, path, path + ".html");
    if (auto hit = found(asset_key(path + ".html")))
        return std::move(*hit);
    record(debug, path, path + "/index.html");
    if (auto hit = found(asset_key(path + "/index.html")))
        return std::move(*hit);
    record(debug, path, "index.html");
    if (auto hit = found("/index.html"))
        return std::move(*hit);
    return fail(ErrorKind::NotFound, "asset not found: " + path);
}

std::string content_type_for(std::span<const std::uint8_t> bytes, std::string_view path) {
    // An SVG document is XML text; sniffing would call it text/xml or text/plain.
    if (!path.ends_with(".svg")) {
        const std::string_view sniffed = base::sniff_content_type(bytes);
        // Scripts and style sheets are plain text to a sniffer too, so this verdict settles
        // nothing and the extension decides.
        if (sniffed != base::kTextPlain)
            return std::string(sniffed);
    }
    const std::size_t dot = path.rfind('.');
    // Without a dot the whole path stands in as the extension; "about" matches no row and ends up
    // as text/html.
    const std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
    struct Row {
        std::string_view extension, type;
    };
    static constexpr Row kTable[] = {
        {"bin", "application/octet-stream"},
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"csv", "text/csv"},
        {"html", "text/html"},
        {"ico", "image/vnd.microsoft.icon"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"mp4", "video/mp4"},
        {"rtf", "application/rtf"},
        {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
    };
    for (const Row& row : kTable)
        if (row.extension == extension)
            return std::string(row.type);
    return "text/html";
}

HttpHeaders configured_headers(const manifest::HeaderConfig& c) {
    // Points at the optionals to avoid copying the values. The table's order is the order in which
    // the headers are sent.
    const std::pair<std::string_view, const std::optional<std::string>*> fields[] = {
        {"Access-Control-Allow-Credentials", &c.access_control_allow_credentials},
        {"Access-Control-Allow-Headers", &c.access_control_allow_headers},
        {"Access-Control-Allow-Methods", &c.access_control_allow_methods},
        {"Access-Control-Expose-Headers", &c.access_control_expose_headers},
        {"Access-Control-Max-Age", &c.access_control_max_age},
        {"Cross-Origin-Embedder-Policy", &c.cross_origin_embedder_policy},
        {"Cross-Origin-Opener-Policy", &c.cross_origin_opener_policy},
        {"Cross-Origin-Resource-Policy", &c.cross_origin_resource_policy},
        {"Permissions-Policy", &c.permissions_policy},
        {"Service-Worker-Allowed", &c.service_worker_allowed},
        {"Timing-Allow-Origin", &c.timing_allow_origin},
        {"X-Content-Type-Options", &c.x_content_type_options},
        {kCustomHeaderName, &c.custom_header},
    };
    HttpHeaders out;
    for (const auto& [name, value] : fields)
        if (*value)
            out.push_back({std::string(name), **value});
    return out;
}

// The provider is held by reference and must outlive the handler. The origin is computed from
// `m_options` because `options` has been moved from by then, which relies on `m_options` being
// declared before `m_origin`.
LocalContentHandler::LocalContentHandler(const webhost::AssetProvider& assets,
                                         LocalContentOptions options)
    : m_assets(assets),
      m_options(std::move(options)),
      m_origin(local_origin(m_options.form, m_options.use_https)) {}

HttpResponse LocalContentHandler::handle(const HttpRequest& request) const {
    HttpResponse response;
    Result<ResolvedAsset> asset =
        resolve_asset(m_assets, request_path(request.uri), m_options.debug);
    if (!asset) {
        response.status = 500;
        response.headers = {{"Content-Type", "text/plain"},
                            {"Access-Control-Allow-Origin", m_origin}};
        response.body = bytes_of(asset.error().display());
        return response;
    }

    // Only pages carry a policy; the bytes themselves pass unchanged, since the policy travels
    // as a header and not inside the document.
    std::optional<std::string> policy;
    // Tests the key that matched, not the requested path, so "/about" answered by "/about.html"
    // still gets its policy.
    if (asset->key.ends_with(".html") && m_options.csp)
        policy = page_policy(m_options.csp, m_options.csp_opt_out, m_assets.csp_hashes(asset->key));

    // This assignment replaces the whole list, so it has to precede the headers appended below.
    if (m_options.headers)
        response.headers = configured_headers(*m_options.headers);
    response.headers.push_back({"Access-Control-Allow-Origin", m_origin});
    // Reads the bytes, so it must come before they are moved into the body.
    response.headers.push_back({"Content-Type", content_type_for(asset->bytes, asset->path)});
    if (policy)
        response.headers.push_back({"Content-Security-Policy", std::move(*policy)});
    response.body = std::move(asset->bytes);
    return response;
}

// The returned function shares ownership of the handler and answers before it returns, on the
// calling thread.
SchemeHandler local_content_scheme(std::shared_ptr<const LocalContentHandler> handler) {
    return [handler = std::move(handler)](HttpRequest request, SchemeResponder respond) {
        respond(handler->handle(request));
    };
}

}  // namespace velorin::webhost
