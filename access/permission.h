// The permission catalogue: what every command module offers, as permissions (a command allowed
// or denied) and permission sets (named groups of permissions, possibly of other modules).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velorin::access {

struct Permission {
    std::optional<std::uint64_t> version;
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> allow;  // command names
    std::vector<std::string> deny;
    std::optional<std::vector<std::string>> scope_allow;
    std::optional<std::vector<std::string>> scope_deny;
    std::optional<std::vector<std::string>> platforms;  // absent: every platform

    // `allow-x-y` for command x_y, and its `deny-` twin.
    static Permission allowing(std::string identifier, std::string command);
    static Permission denying(std::string identifier, std::string command);
    friend bool operator==(const Permission&, const Permission&) = default;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    // Identifiers of permissions of the same manifest, or "module:set" references to a set of
    // another manifest.
    std::vector<std::string> permissions;
    friend bool operator==(const PermissionSet&, const PermissionSet&) = default;
};

struct PermissionManifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission> permissions;
    std::map<std::string, PermissionSet> permission_sets;
    std::optional<std::string> global_scope_schema;  // JSON text
    friend bool operator==(const PermissionManifest&, const PermissionManifest&) = default;
};

// Module key ("core:window") to its manifest.
using PermissionCatalogue = std::map<std::string, PermissionManifest>;

}  // namespace velorin::access
