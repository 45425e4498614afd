// The run-time permission authority of the page bridge: the permission catalogue and the resolved
// grant tables, fixed when the program is built.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace velorin::access {

struct ResolvedCommand {
    bool local = true;                  // execution context: local pages only
    std::vector<std::string> windows;   // window-label glob patterns
    std::vector<std::string> webviews;  // web-view-label glob patterns
    friend bool operator==(const ResolvedCommand&, const ResolvedCommand&) = default;
};

class PermissionAuthority {
public:
    PermissionAuthority() = default;
    PermissionAuthority(std::map<std::string, std::vector<ResolvedCommand>> allowed,
                        std::map<std::string, std::vector<ResolvedCommand>> denied,
                        bool has_app_manifest)
        : m_allowed(std::move(allowed)), m_denied(std::move(denied)), m_has_app_manifest(has_app_manifest) {}

    const std::map<std::string, std::vector<ResolvedCommand>>& allowed_commands() const { return m_allowed; }
    const std::map<std::string, std::vector<ResolvedCommand>>& denied_commands() const { return m_denied; }
    bool has_app_manifest() const { return m_has_app_manifest; }

    friend bool operator==(const PermissionAuthority&, const PermissionAuthority&) = default;

private:
    std::map<std::string, std::vector<ResolvedCommand>> m_allowed;
    std::map<std::string, std::vector<ResolvedCommand>> m_denied;
    bool m_has_app_manifest = false;
};

}  // namespace velorin::access
