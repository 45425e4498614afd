// The run-time permission authority of the page bridge: the permission catalogue and the resolved
// grant tables, fixed when the program is built, and the access resolution over them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/origin.h"
#include "access/permission.h"
#include "base/glob.h"

namespace velorin::access {

// Where an entry applies: local pages, or remote pages whose URL the pattern accepts. The remote
// pattern is a glob over the page URL's serialization.
struct ExecutionContext {
    bool local = true;
    std::optional<base::Glob> remote_pattern;
    static ExecutionContext local_pages() { return {true, std::nullopt}; }
    friend bool operator==(const ExecutionContext&, const ExecutionContext&) = default;
};

struct ResolvedCommand {
    ExecutionContext context;
    std::vector<base::Glob> windows;   // window-label patterns
    std::vector<base::Glob> webviews;  // web-view-label patterns
    std::optional<std::uint64_t> scope_id;
    friend bool operator==(const ResolvedCommand&, const ResolvedCommand&) = default;
};

// Command key ("plugin:window|title") to the entries that allow (or deny) it.
using CommandTable = std::map<std::string, std::vector<ResolvedCommand>, std::less<>>;

struct ResolvedScope {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
    friend bool operator==(const ResolvedScope&, const ResolvedScope&) = default;
};

class PermissionAuthority {
public:
    PermissionAuthority() = default;
    // The tables are moved in unchanged.
    PermissionAuthority(PermissionCatalogue catalogue, CommandTable allowed, CommandTable denied,
                        std::map<std::uint64_t, ResolvedScope> command_scopes,
                        std::map<std::string, ResolvedScope> global_scopes, bool has_app_manifest);

    // The entries that admit a call of `command` from this window, web view and origin, in table
    // order; nothing when the command is denied or no entry admits it.
    std::optional<std::vector<ResolvedCommand>> resolve_access(std::string_view command,
                                                               std::string_view window,
                                                               std::string_view webview,
                                                               const Origin& origin) const;

    bool has_app_manifest() const { return m_has_app_manifest; }
    const PermissionCatalogue& catalogue() const { return m_catalogue; }
    const CommandTable& allowed_commands() const { return m_allowed; }
    const CommandTable& denied_commands() const { return m_denied; }
    const std::map<std::uint64_t, ResolvedScope>& command_scopes() const { return m_command_scopes; }
    const std::map<std::string, ResolvedScope>& global_scopes() const { return m_global_scopes; }

    friend bool operator==(const PermissionAuthority&, const PermissionAuthority&) = default;

private:
    PermissionCatalogue m_catalogue;
    CommandTable m_allowed;
    CommandTable m_denied;
    std::map<std::uint64_t, ResolvedScope> m_command_scopes;
    std::map<std::string, ResolvedScope> m_global_scopes;
    bool m_has_app_manifest = false;
};

}  // namespace velorin::access
