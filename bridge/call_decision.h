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

namespace velorin::bridge {

// The permission question of one call: the entries that grant it (nothing when none does), and
// whether the application has a manifest of its own.
struct AccessAnswer {
    std::optional<std::vector<access::ResolvedCommand>> grant;
    bool has_app_manifest = false;
};

// Answers the permission question from any thread.
class AccessResolver {
public:
    virtual ~AccessResolver() = default;
    virtual AccessAnswer resolve(std::string_view command, std::string_view window,
                                 std::string_view webview, const access::Origin& origin) const = 0;
};

// The permission authority behind its lock. Calls are decided on the main thread and on workers;
// each holds the lock for one resolution and takes no other lock meanwhile.
class GuardedAuthority final : public AccessResolver {
public:
    explicit GuardedAuthority(access::PermissionAuthority authority)
        : m_authority(std::move(authority)) {}
    AccessAnswer resolve(std::string_view command, std::string_view window, std::string_view webview,
                         const access::Origin& origin) const override;

private:
    mutable std::mutex m_mutex;
    access::PermissionAuthority m_authority;
};

// What the decision reads. It keeps no state between calls.
struct CallEnvironment {
    std::string invoke_key;
    access::LocalOriginConfig local_origin;
    const access::RegisteredSchemes* schemes = nullptr;
    const AccessResolver* access = nullptr;
    ModuleStore* modules = nullptr;
    // The application's own command handler: true when it took the call. None in this program.
    std::function<bool(Invoke&)> app_handler;
};

// The diagnostic line for a request whose invoke key did not match; it names neither key.
inline constexpr std::string_view kInvokeKeyMismatchLine =
    "velorin: dropped a bridge request whose invoke key did not match";

// Calls the responder exactly once (now, or when the command finishes), or drops it without a
// call when the invoke key does not match.
void decide(InvokeRequest request, std::unique_ptr<Responder> responder,
            std::string_view window_label, std::string_view webview_label, const CallEnvironment& env);

// `url_text` is the address as received, and `url` its parse; empty when only the parsed form is
// known.
access::Origin classify_origin(const base::Url& url, std::string_view url_text,
                               const CallEnvironment& env);

// Equal texts, compared in time that depends only on the lengths.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace velorin::bridge
