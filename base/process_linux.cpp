/*
 * Answers questions about the process through /proc and the C library's environment calls. Names
 * and values are copied into a std::string first, because a string_view need not end in NUL. A
 * failed change carries errno's text; a failed read is an empty optional.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/process.h"

namespace velorin::base {

std::optional<std::string> current_executable_path() {
    std::vector<char> buffer(4096);
    while (true) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return std::nullopt;
        // readlink cuts silently and adds no NUL, so a count that fills the buffer may mean a cut
        // path and is retried.
        if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

Result<void> set_environment_variable(std::string_view name, std::string_view value) {
    if (setenv(std::string(name).c_str(), std::string(value).c_str(), 1) != 0)
        return fail(ErrorKind::Os, std::strerror(errno));
    return {};
}

Result<void> unset_environment_variable(std::string_view name) {
    if (unsetenv(std::string(name).c_str()) != 0) return fail(ErrorKind::Os, std::strerror(errno));
    return {};
}

std::optional<std::string> environment_variable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

}  // namespace velorin::base
