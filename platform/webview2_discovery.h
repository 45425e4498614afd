// Finding an installed WebView2 Runtime, the way Microsoft documents it for applications that
// ship without a fixed runtime: the documented overrides first, then the Evergreen runtime's
// client registration. This is only the decision; reading the environment, the registry and the
// file system is the Windows backend's (platform/win32/runtime_probe.h), so the rules can be
// tested anywhere with a scripted probe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velorin::platform {

enum class RegistryHive { LocalMachine, CurrentUser };

// What the decision reads. Text is UTF-8; key paths use backslashes, as the registry does.
class RuntimeProbe {
  public:
    virtual ~RuntimeProbe() = default;
    // An environment variable of this process; nothing when it is not set.
    virtual std::optional<std::string> environment(std::string_view name) const = 0;
    // A string value (REG_SZ or REG_EXPAND_SZ, not expanded); nothing when key or value is absent.
    virtual std::optional<std::string> registry_string(RegistryHive hive, std::string_view key,
                                                       std::string_view value) const = 0;
    virtual bool file_exists(std::string_view path) const = 0;
    // The file name of the running executable ("velorin.exe"), the name that policies address.
    virtual std::string executable_name() const = 0;
};

// The updater's client registration of the Evergreen WebView2 Runtime (its product code is the
// last component), per machine (the updater registers in the 32-bit view) and per user.
inline constexpr std::string_view kMachineClientKey =
    "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr std::string_view kUserClientKey =
    "Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr std::string_view kVersionValue = "pv";
// The administrator's override: values named after an executable (or "*" for every one) whose
// data is the folder of the runtime to use.
inline constexpr std::string_view kBrowserFolderPolicyKey =
    "Software\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder";
inline constexpr std::string_view kBrowserFolderVariable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
inline constexpr std::string_view kRuntimeExecutable = "msedgewebview2.exe";

enum class RuntimeSource {
    EnvironmentFolder,    // WEBVIEW2_BROWSER_EXECUTABLE_FOLDER
    MachinePolicyFolder,  // the policy in HKEY_LOCAL_MACHINE
    UserPolicyFolder,     // the policy in HKEY_CURRENT_USER
    MachineInstall,       // Evergreen, installed for all users
    UserInstall,          // Evergreen, installed for this user only
};

struct WebView2Runtime {
    RuntimeSource source = RuntimeSource::MachineInstall;
    std::string folder;   // the override folder; empty for an installed runtime
    std::string version;  // the registered version; empty for an override folder
    friend bool operator==(const WebView2Runtime&, const WebView2Runtime&) = default;
};

// Whether a registered "pv" names an installed runtime: an uninstalled one leaves "0.0.0.0" or
// an empty value behind.
bool is_installed_version(std::string_view pv);

// An override folder, when one is set, is the only place looked at: a folder without the runtime
// executable means no runtime, even when an Evergreen runtime is installed. The error says why.
Result<WebView2Runtime> find_webview2_runtime(const RuntimeProbe& probe);

}  // namespace velorin::platform
