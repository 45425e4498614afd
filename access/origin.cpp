/*
 * Decides whether a calling page belongs to the local origin or is remote. classify_origin copies
 * the registered schemes, screens the raw address text when there is one, and lets is_local_url
 * compare the parsed scheme, host and port under the configured scheme form. The verdict becomes
 * an Origin that keeps the URL only when it is remote. The scheme set is the one piece of shared
 * mutable state, and its mutex guards each access.
 */
#include "access/origin.h"

namespace velorin::access {

bool is_local_url(const base::Url& url, const LocalOriginConfig& config,
                  const std::set<std::string, std::less<>>& registered_schemes) {
    if (!url.host || url.host->empty()) return false;
    const std::string& host = *url.host;
    const std::string_view local_name = webhost::kLocalScheme;

    if (config.form == webhost::SchemeForm::SchemeHost) {
        // The engine serves our schemes as <scheme>://localhost; nothing intercepts
        // http(s)://<scheme>.localhost there, so such a URL is an ordinary network origin.
        // 2. Under the application URL: same scheme, host and port.
        if (config.frontend_url && url.scheme == config.frontend_url->scheme &&
            url.host == config.frontend_url->host && url.port == config.frontend_url->port)
            return true;
        if (host != "localhost") return false;
        // 1. and 3.: our scheme, or one the application registered, on the host "localhost".
        if (url.scheme == local_name) return true;
        return registered_schemes.find(url.scheme) != registered_schemes.end();
    }

    if (url.scheme != "http" && url.scheme != "https") return false;
    const std::string local_host = std::string(local_name) + ".localhost";
    // 1. The local origin's host; ports are not compared.
    if (host == local_host) return true;
    // 2. Under the application URL: same scheme, host and port.
    if (config.frontend_url && url.scheme == config.frontend_url->scheme &&
        url.host == config.frontend_url->host && url.port == config.frontend_url->port)
        return true;
    // 3. "<registered scheme>.localhost".
    constexpr std::string_view suffix = ".localhost";
    // With "media" registered, "media.localhost" (15 characters) loses its 10-character suffix and
    // "media" is looked up. The strict comparison keeps a bare ".localhost" from producing an
    // empty name.
    if (host.size() > suffix.size() && host.ends_with(suffix)) {
        std::string_view name(host.data(), host.size() - suffix.size());
        return registered_schemes.find(name) != registered_schemes.end();
    }
    return false;
}

bool is_local_address(std::string_view text, const LocalOriginConfig& config,
                      const std::set<std::string, std::less<>>& registered_schemes) {
    // Text that does not parse counts as not local.
    auto url = base::parse_url(text);
    return url && is_local_address(*url, text, config, registered_schemes);
}

bool is_local_address(const base::Url& parsed, std::string_view text, const LocalOriginConfig& config,
                      const std::set<std::string, std::less<>>& registered_schemes) {
    const std::size_t start = text.find("://");
    if (start != std::string_view::npos) {
        std::string_view authority = text.substr(start + 3);
        authority = authority.substr(0, authority.find_first_of("/\\?#"));
        if (authority.find('%') != std::string_view::npos) return false;
    }
    return is_local_url(parsed, config, registered_schemes);
}

void RegisteredSchemes::add(std::string scheme) {
    std::lock_guard lock(m_mutex);
    m_schemes.insert(std::move(scheme));
}

bool RegisteredSchemes::contains(std::string_view scheme) const {
    std::lock_guard lock(m_mutex);
    return m_schemes.find(scheme) != m_schemes.end();
}

// Returns a copy, so callers compare URLs without holding the lock; a scheme added afterwards is
// not seen in that copy.
std::set<std::string, std::less<>> RegisteredSchemes::snapshot() const {
    std::lock_guard lock(m_mutex);
    return m_schemes;
}

Origin classify_origin(const base::Url& url, std::string_view url_text, const LocalOriginConfig& config,
                       const RegisteredSchemes* schemes) {
    // A null pointer acts as an empty set, leaving just the built-in scheme and the frontend URL
    // to match.
    const auto registered = schemes ? schemes->snapshot() : std::set<std::string, std::less<>>{};
    const bool local = url_text.empty() ? is_local_url(url, config, registered)
                                        : is_local_address(url, url_text, config, registered);
    return local ? Origin::local() : Origin::remote(url);
}

}  // namespace velorin::access
