// Facts about the running process and its environment block.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velorin::base {

// Full path of the running executable; nothing when the system cannot tell.
std::optional<std::string> current_executable_path();

Result<void> set_environment_variable(std::string_view name, std::string_view value);
std::optional<std::string> environment_variable(std::string_view name);
Result<void> unset_environment_variable(std::string_view name);

}  // namespace velorin::base
