// Compiled-in tables that the context assembly references: the permission authority's inputs and
// the default window icon.
#pragma once

#include <optional>

#include "access/authority.h"
#include "manifest/icon.h"

namespace velorin::context {

access::PermissionAuthority generated_permission_authority();
std::optional<manifest::Icon> generated_default_window_icon();

}  // namespace velorin::context
