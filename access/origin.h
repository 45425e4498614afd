// Where a bridge call comes from: the local origin (the embedded files), or a remote page.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/url.h"
#include "webhost/local_origin.h"

namespace velorin::access {

struct Origin {
    enum class Kind { Local, Remote };
    Kind kind = Kind::Remote;
    std::optional<base::Url> url;  // the calling page, for a remote origin

    static Origin local() { return {Kind::Local, std::nullopt}; }
    static Origin remote(base::Url url) { return {Kind::Remote, std::move(url)}; }
    bool is_local() const { return kind == Kind::Local; }
};

// What decides whether a URL is local.
struct LocalOriginConfig {
    webhost::SchemeForm form = webhost::SchemeForm::SchemeHost;
    // The application URL: the frontend address when it is a URL, else the local origin with "/".
    std::optional<base::Url> frontend_url;
};

// The custom schemes that the application registered (none in this program), behind their own
// lock, since they are read while deciding calls from any thread.
class RegisteredSchemes {
public:
    void add(std::string scheme);
    bool contains(std::string_view scheme) const;
    std::set<std::string, std::less<>> snapshot() const;

private:
    mutable std::mutex m_mutex;
    std::set<std::string, std::less<>> m_schemes;
};

// A URL is local when (1) its scheme is the local scheme text and its host the local origin's
// host (ports ignored), (2) it lies under the application URL (same scheme, host and port), or
// (3) its host is "<registered scheme>.localhost" with the local scheme text. A URL without a
// host, or of a scheme other than http/https (on the host-suffix form) is never local.
bool is_local_url(const base::Url& url, const LocalOriginConfig& config,
                  const std::set<std::string, std::less<>>& registered_schemes);

// The same for an address as a page sent it. An engine writes origins in their serialized form,
// so an authority that still holds percent-escapes (velorin%2elocalhost) was written by hand and
// is never local, even though it parses to the local host.
bool is_local_address(std::string_view text, const LocalOriginConfig& config,
                      const std::set<std::string, std::less<>>& registered_schemes);
// The same with `text` already parsed into `parsed`, for callers that have parsed it anyway.
bool is_local_address(const base::Url& parsed, std::string_view text, const LocalOriginConfig& config,
                      const std::set<std::string, std::less<>>& registered_schemes);

// Local or remote. `url_text` is the address as received and `url` its parse; empty when only
// the parsed form is known. The scheme lock is taken and released here.
Origin classify_origin(const base::Url& url, std::string_view url_text, const LocalOriginConfig& config,
                       const RegisteredSchemes* schemes);

}  // namespace velorin::access
