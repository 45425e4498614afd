/*
 * Answers the runtime discovery's questions from the live system: environment variables, registry
 * strings, files and the name of this executable. The calls are independent of each other and keep
 * no result here; registry and file names arrive as UTF-8 and are converted to UTF-16 for the
 * Windows calls. A registry value that cannot be read comes back as nothing, without a reason.
 */
#include "platform/win32/runtime_probe.h"

#include <windows.h>

#include <vector>

#include "base/process.h"
#include "base/utf16.h"
#include "platform/win32/handles.h"

namespace velorin::platform::win32 {

std::optional<std::string> SystemRuntimeProbe::environment(std::string_view name) const {
    return base::environment_variable(name);
}

std::optional<std::string> SystemRuntimeProbe::registry_string(RegistryHive hive,
                                                               std::string_view key,
                                                               std::string_view value) const {
    HKEY root = hive == RegistryHive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, base::utf8_to_utf16(key).c_str(), 0, KEY_QUERY_VALUE, &opened) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // Closes the key on every return below.
    UniqueHkey owned(opened);
    const std::wstring name = base::utf8_to_utf16(value);
    // RRF_NOEXPAND: the text as stored; the size query and the read are separate calls, so a value
    // that grows in between is read again.
    const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD bytes = 0;
        if (RegGetValueW(owned.get(), nullptr, name.c_str(), flags, nullptr, nullptr, &bytes) !=
            ERROR_SUCCESS)
            return std::nullopt;
        // One character more than reported: 8 bytes give a zeroed buffer of 5 characters, which
        // leaves room for slight growth before the read.
        std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        LSTATUS status =
            RegGetValueW(owned.get(), nullptr, name.c_str(), flags, nullptr, buffer.data(), &size);
        // After three reads that each find the value grown, the result is nothing.
        if (status == ERROR_MORE_DATA)
            continue;
        if (status != ERROR_SUCCESS)
            return std::nullopt;
        // RegGetValueW terminates the string; the size includes the terminator.
        return base::utf16_to_utf8(std::wstring_view(buffer.data()));
    }
    return std::nullopt;
}

bool SystemRuntimeProbe::file_exists(std::string_view path) const {
    const DWORD attributes = GetFileAttributesW(base::utf8_to_utf16(path).c_str());
    // False for a directory as well as for a path whose attributes cannot be read.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string SystemRuntimeProbe::executable_name() const {
    // A path that cannot be determined becomes an empty name; C:\apps\host.exe gives host.exe.
    const std::string path = base::current_executable_path().value_or("");
    const auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace velorin::platform::win32
