/*
 * Derives the runtime folder from the executable's location and publishes it in the process
 * environment, which stays untouched when no folder results.
 */
#include "program/fixed_runtime.h"

#include <filesystem>

#include "base/process.h"
#include "base/fatal.h"

namespace velorin {

std::optional<std::string> fixed_runtime_folder(const manifest::WebviewInstallMode& mode,
                                                const std::optional<std::string>& executable_path) {
    const auto* fixed = std::get_if<manifest::FixedRuntime>(&mode);
    if (!fixed || !executable_path) return std::nullopt;
    const std::filesystem::path exe(*executable_path);
    // A bare file name such as `app.exe` has no parent path, so it yields nothing.
    if (!exe.has_parent_path()) return std::nullopt;
    // With `/opt/app/main` and `runtime` this gives `/opt/app/runtime`; an absolute mode path
    // would replace the executable's folder.
    return (exe.parent_path() / fixed->path).string();
}

void apply_fixed_runtime(const manifest::WebviewInstallMode& mode) {
    if (!std::holds_alternative<manifest::FixedRuntime>(mode)) return;
    auto folder = fixed_runtime_folder(mode, base::current_executable_path());
    if (!folder) return;
    if (auto set = base::set_environment_variable(kFixedRuntimeVariable, *folder); !set)
        fatal_stop("failed to set environment variable `" + std::string(kFixedRuntimeVariable) +
                   "` to `" + *folder + "`: " + set.error().message);
}

}  // namespace velorin
