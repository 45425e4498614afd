// Compiled-in data that the context assembly references: the default window icon.
#pragma once

#include <optional>

#include "manifest/icon.h"

namespace velorin::context {

std::optional<manifest::Icon> generated_default_window_icon();

}  // namespace velorin::context
