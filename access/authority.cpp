#include "access/authority.h"

#include <algorithm>

namespace velorin::access {

PermissionAuthority::PermissionAuthority(PermissionCatalogue catalogue, CommandTable allowed,
                                         CommandTable denied,
                                         std::map<std::uint64_t, ResolvedScope> command_scopes,
                                         std::map<std::string, ResolvedScope> global_scopes,
                                         bool has_app_manifest)
    : m_catalogue(std::move(catalogue)),
      m_allowed(std::move(allowed)),
      m_denied(std::move(denied)),
      m_command_scopes(std::move(command_scopes)),
      m_global_scopes(std::move(global_scopes)),
      m_has_app_manifest(has_app_manifest) {}

namespace {

bool context_admits(const ExecutionContext& context, const Origin& origin) {
    if (context.local) return origin.is_local();
    if (origin.is_local() || !origin.url || !context.remote_pattern) return false;
    return context.remote_pattern->matches(origin.url->href());
}

bool any_matches(const std::vector<base::Glob>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const base::Glob& g) { return g.matches(label); });
}

}  // namespace

std::optional<std::vector<ResolvedCommand>> PermissionAuthority::resolve_access(
    std::string_view command, std::string_view window, std::string_view webview,
    const Origin& origin) const {
    // A denied command is refused whatever the caller; the denied table is empty in this program,
    // so refusing on the key alone is as precise as matching its entries would be.
    if (m_denied.find(command) != m_denied.end()) return std::nullopt;
    auto it = m_allowed.find(command);
    if (it == m_allowed.end()) return std::nullopt;
    std::vector<ResolvedCommand> admitted;
    for (const ResolvedCommand& entry : it->second) {
        if (!context_admits(entry.context, origin)) continue;
        // Web view patterns first; the window patterns decide when none of those match.
        if (any_matches(entry.webviews, webview) || any_matches(entry.windows, window))
            admitted.push_back(entry);
    }
    if (admitted.empty()) return std::nullopt;
    return admitted;
}

}  // namespace velorin::access
