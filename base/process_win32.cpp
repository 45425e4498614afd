/*
 * Passes names and values to the Windows calls as UTF-16 and turns what comes back into UTF-8. A
 * failed read is an empty optional; a failed change carries the GetLastError number.
 */
#include <windows.h>

#include <vector>

#include "base/process.h"
#include "base/utf16.h"

namespace velorin::base {

std::optional<std::string> current_executable_path() {
    std::vector<wchar_t> buffer(MAX_PATH);
    while (true) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::nullopt;
        // A path that does not fit returns the buffer's size, so only a smaller count proves it
        // whole.
        if (n < buffer.size()) return utf16_to_utf8(std::wstring_view(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
}

Result<void> set_environment_variable(std::string_view name, std::string_view value) {
    if (!SetEnvironmentVariableW(utf8_to_utf16(name).c_str(), utf8_to_utf16(value).c_str()))
        return fail(ErrorKind::Os, "SetEnvironmentVariableW failed (os error " +
                                       std::to_string(GetLastError()) + ")");
    return {};
}

Result<void> unset_environment_variable(std::string_view name) {
    // A null value deletes the variable. One that did not exist counts as success, as with
    // unsetenv on Linux.
    if (!SetEnvironmentVariableW(utf8_to_utf16(name).c_str(), nullptr) &&
        GetLastError() != ERROR_ENVVAR_NOT_FOUND)
        return fail(ErrorKind::Os, "SetEnvironmentVariableW failed (os error " +
                                       std::to_string(GetLastError()) + ")");
    return {};
}

std::optional<std::string> environment_variable(std::string_view name) {
    std::wstring wide = utf8_to_utf16(name);
    DWORD n = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    // Without a buffer the count includes the final NUL, so an empty value gives 1, not 0.
    if (n == 0) return std::nullopt;
    std::vector<wchar_t> buffer(n);
    n = GetEnvironmentVariableW(wide.c_str(), buffer.data(), n);
    // The second count leaves the NUL out, so it is the length of the text.
    return utf16_to_utf8(std::wstring_view(buffer.data(), n));
}

}  // namespace velorin::base
