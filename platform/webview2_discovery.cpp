/*
 * Chooses the WebView2 Runtime to use by asking a probe about the environment, the registry and
 * the file system. Candidates are tried in a fixed order and the first usable one decides the
 * result, so later sources are not even read. An override yields a folder with no version, while a
 * registration yields a version with no folder. Nothing is cached: every search queries the probe
 * again.
 */
#include "platform/webview2_discovery.h"

#include <array>
#include <utility>

namespace velorin::platform {
namespace {

// The result is a view into the caller's text, so that text must outlive it. For " C:\rt " the
// first kept index is 1 and the last is 5, giving the length 5 - 1 + 1 = 5.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The folder must not be empty, because back() needs a last character; the search passes only
// trimmed, non-blank ones. "C:\rt" gains a backslash before the file name, "C:/rt/" does not.
std::string runtime_executable_in(std::string_view folder) {
    std::string path(folder);
    if (path.back() != '\\' && path.back() != '/')
        path += '\\';
    path += kRuntimeExecutable;
    return path;
}

// The policy names the executable first; "*" applies to every application without a value of
// its own.
std::optional<std::string> policy_folder(const RuntimeProbe& probe, RegistryHive hive) {
    // Kept in a local because the views in the loop's list point into it.
    const std::string exe = probe.executable_name();
    for (std::string_view name : {std::string_view(exe), std::string_view("*")}) {
        // In the registry an empty value name means the key's default value, which is no policy
        // for this executable.
        if (name.empty())
            continue;
        if (auto folder = probe.registry_string(hive, kBrowserFolderPolicyKey, name)) {
            // A blank value counts as absent, so the search goes on to "*" and then to the next
            // hive.
            if (!trimmed(*folder).empty())
                return std::string(trimmed(*folder));
        }
    }
    return std::nullopt;
}

std::string_view source_name(RuntimeSource source) {
    switch (source) {
        case RuntimeSource::EnvironmentFolder:
            return "the environment variable WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
        case RuntimeSource::MachinePolicyFolder:
            return "the machine's BrowserExecutableFolder policy";
        case RuntimeSource::UserPolicyFolder:
            return "the user's BrowserExecutableFolder policy";
        case RuntimeSource::MachineInstall:
        case RuntimeSource::UserInstall:
            break;
    }
    return "the WebView2 installation";
}

}  // namespace

bool is_installed_version(std::string_view pv) {
    pv = trimmed(pv);
    // This compares text, not numbers.
    return !pv.empty() && pv != "0.0.0.0";
}

Result<WebView2Runtime> find_webview2_runtime(const RuntimeProbe& probe) {
    // The overrides, in the order the loader applies them: the variable, then the machine's
    // policy, then the user's.
    std::optional<std::pair<RuntimeSource, std::string>> override_folder;
    if (auto folder = probe.environment(kBrowserFolderVariable);
        folder && !trimmed(*folder).empty())
        override_folder.emplace(RuntimeSource::EnvironmentFolder, std::string(trimmed(*folder)));
    else if (auto machine = policy_folder(probe, RegistryHive::LocalMachine))
        override_folder.emplace(RuntimeSource::MachinePolicyFolder, std::move(*machine));
    else if (auto user = policy_folder(probe, RegistryHive::CurrentUser))
        override_folder.emplace(RuntimeSource::UserPolicyFolder, std::move(*user));

    if (override_folder) {
        auto& [source, folder] = *override_folder;
        if (!probe.file_exists(runtime_executable_in(folder)))
            return fail(ErrorKind::NotFound, "the WebView2 Runtime folder " + folder +
                                                 " named by " + std::string(source_name(source)) +
                                                 " holds no " + std::string(kRuntimeExecutable));
        return WebView2Runtime{source, std::move(folder), {}};
    }

    // A per-machine install serves every user; a per-user one only the user who installed it.
    const std::array<std::pair<RuntimeSource, std::pair<RegistryHive, std::string_view>>, 2>
        installs{{
            {RuntimeSource::MachineInstall, {RegistryHive::LocalMachine, kMachineClientKey}},
            {RuntimeSource::UserInstall, {RegistryHive::CurrentUser, kUserClientKey}},
        }};
    for (const auto& [source, where] : installs) {
        auto pv = probe.registry_string(where.first, where.second, kVersionValue);
        // A blank or zeroed machine registration does not end the search; the user's is still
        // tried.
        if (pv && is_installed_version(*pv))
            return WebView2Runtime{source, {}, std::string(trimmed(*pv))};
    }
    return fail(ErrorKind::NotFound,
                "no WebView2 Runtime is registered for this machine or for this user");
}

}  // namespace velorin::platform
