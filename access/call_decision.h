// The call decision: every decoded bridge request comes here. It checks the invoke key, classifies
// the calling page, asks the permission authority, and either refuses the call or hands it to a
// command module (or the application's own command handler, of which this program has none).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "access/authority.h"
#include "access/origin.h"
#include "bridge/command_module.h"
#include "bridge/invoke.h"

namespace velorin::access {

// The application's custom schemes, behind a lock of their own.
class RegisteredSchemes {
public:
    void add(std::string scheme);
    bool contains(std::string_view scheme) const;
    std::set<std::string, std::less<>> snapshot() const;

private:
    mutable std::mutex m_mutex;
    std::set<std::string, std::less<>> m_schemes;
};

// What the decision reads. It keeps no state between calls.
struct CallEnvironment {
    std::string invoke_key;
    LocalOriginConfig local_origin;
    const RegisteredSchemes* schemes = nullptr;
    // Resolves under the authority's lock: the grant, and the app-manifest flag.
    std::function<std::pair<std::optional<std::vector<ResolvedCommand>>, bool>(
        std::string_view command, std::string_view window, std::string_view webview, const Origin&)>
        resolve;
    bridge::ModuleStore* modules = nullptr;
    // The application's own command handler: true when it took the call. None in this program.
    std::function<bool(bridge::Invoke&)> app_handler;
};

// The diagnostic line for a request whose invoke key did not match; it names neither key.
inline constexpr std::string_view kInvokeKeyMismatchLine =
    "velorin: dropped a bridge request whose invoke key did not match";

// Calls the responder exactly once (now, or when the command finishes), or drops it without a
// call when the invoke key does not match.
void decide(bridge::InvokeRequest request, std::unique_ptr<bridge::Responder> responder,
            std::string_view window_label, std::string_view webview_label, const CallEnvironment& env);

// `url_text` is the address as received, and `url` its parse; empty when only the parsed form is
// known.
Origin classify_origin(const base::Url& url, std::string_view url_text, const CallEnvironment& env);

// Equal texts, compared in time that depends only on the lengths.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace velorin::access
