// libFuzzer target for the path module's lexical arithmetic (bridge/modules/path_algebra.h).
//
// Input: the first byte's low bit picks the rules (0 POSIX, 1 Windows); the rest is split at
// newlines into parts, the first of which also serves as the base of `path_resolve`. Beyond "no
// crash", the target checks:
//   - normalising is idempotent and keeps a path absolute or relative;
//   - POSIX normalisation agrees with a reference written from the rules (a stack of components);
//   - joining is normalising the parts put together with the separator;
//   - resolving gives an absolute, normal path over an absolute base, and a resolved path
//     resolves to itself;
//   - Windows results use no "/" (but verbatim ones, where it is a character); a basename
//     holds no separator.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/modules/path_algebra.h"
#include "fuzz/fuzz_check.h"

namespace {

using velorin::bridge::PathStyle;
using velorin::fuzz::check;

std::string reference_posix_normalize(std::string_view path) {
    const bool absolute = path.starts_with('/');
    std::vector<std::string_view> stack;
    std::size_t from = 0;
    while (from <= path.size()) {
        std::size_t end = path.find('/', from);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(from, end - from);
        from = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!stack.empty() && stack.back() != "..")
                stack.pop_back();
            else if (!absolute)
                stack.push_back(part);
            continue;
        }
        stack.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < stack.size(); ++i) {
        if (i > 0)
            out += '/';
        out += stack[i];
    }
    return out.empty() ? "." : out;
}

void check_path(std::string_view path, PathStyle style) {
    using namespace velorin::bridge;
    const std::string normal = path_normalize(path, style);
    check(path_normalize(normal, style) == normal, "normalising is idempotent", path);
    check(path_is_absolute(normal, style) == path_is_absolute(path, style),
          "normalising keeps a path absolute or relative", path);
    // In a verbatim path (\\?\...) only `\` separates; `/` is a character.
    const bool verbatim = style == PathStyle::Windows && normal.starts_with("\\\\?\\");
    if (style == PathStyle::Posix)
        check(normal == reference_posix_normalize(path), "POSIX normalisation differs from the reference",
              std::string(path) + " -> " + normal);
    else if (!verbatim)
        check(normal.find('/') == std::string::npos, "a Windows result uses no slash", path);

    const char* separators = style == PathStyle::Posix ? "/" : verbatim ? "\\" : "/\\";
    if (const std::optional<std::string> base = path_basename(path, style))
        check(base->find_first_of(separators) == std::string::npos, "a basename holds no separator", path);
    (void)path_dirname(path, style);
    (void)path_extname(path, style);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velorin::bridge;
    if (size == 0)
        return 0;
    const PathStyle style = (data[0] & 1) != 0 ? PathStyle::Windows : PathStyle::Posix;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from <= text.size() && parts.size() < 8) {
        std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos)
            end = text.size();
        parts.emplace_back(text.substr(from, end - from));
        from = end + 1;
    }

    std::string together;
    const char separator = style == PathStyle::Posix ? '/' : '\\';
    for (const std::string& part : parts) {
        check_path(part, style);
        if (part.empty())
            continue;
        if (!together.empty())
            together += separator;
        together += part;
    }
    const std::string joined = path_join(parts, style);
    check(joined == path_normalize(together.empty() ? "." : together, style),
          "joining is normalising the parts put together", joined);

    const std::string base = style == PathStyle::Posix ? "/home/user" : "C:\\Users\\user";
    const std::string resolved = path_resolve(parts, base, style);
    check(path_is_absolute(resolved, style), "a resolved path is absolute", resolved);
    check(path_normalize(resolved, style) == resolved, "a resolved path is normal", resolved);
    check(path_resolve({resolved}, base, style) == resolved, "a resolved path resolves to itself",
          resolved);
    return 0;
}
