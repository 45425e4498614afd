// The web engine's fixed-runtime folder: only an installer mode that ships the runtime beside the
// executable points the engine's loader at it, through the environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "manifest/manifest.h"

namespace velorin {

inline constexpr std::string_view kFixedRuntimeVariable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

// The folder to announce: the executable's folder joined with the mode's path. Nothing for any
// other mode, or when the executable or its folder cannot be determined.
std::optional<std::string> fixed_runtime_folder(const manifest::WebviewInstallMode& mode,
                                                const std::optional<std::string>& executable_path);

// Start-up step: sets the variable when the mode asks for it; a failure to set it is a fatal stop.
void apply_fixed_runtime(const manifest::WebviewInstallMode& mode);

}  // namespace velorin
