// The real environment, registry and file system behind the WebView2 runtime discovery.
#pragma once

#include "platform/webview2_discovery.h"

namespace velorin::platform::win32 {

class SystemRuntimeProbe final : public RuntimeProbe {
  public:
    std::optional<std::string> environment(std::string_view name) const override;
    // Reads the key in the registry's native view for this process (64-bit), so that a path
    // through WOW6432Node means the 32-bit view, as written.
    std::optional<std::string> registry_string(RegistryHive hive, std::string_view key,
                                               std::string_view value) const override;
    bool file_exists(std::string_view path) const override;
    std::string executable_name() const override;
};

}  // namespace velorin::platform::win32
