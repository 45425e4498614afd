#include "context/generated_tables.h"

namespace velorin::context {

// The grant tables and the icon artwork are not compiled in yet: the authority grants nothing and
// windows get no default icon.
access::PermissionAuthority generated_permission_authority() { return {}; }
std::optional<manifest::Icon> generated_default_window_icon() { return std::nullopt; }

}  // namespace velorin::context
