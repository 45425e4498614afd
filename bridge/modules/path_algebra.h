// Lexical path arithmetic for the path module, in either system's rules, so that both are tested
// on every build. Nothing here touches the file system: `..` is resolved against the text, not
// against links.
//
// POSIX: `/` separates; a path is absolute when it begins with `/`.
// Windows: `\` and `/` both separate and results use `\`. A path may begin with a prefix: a drive
// (`C:`), a share (`\\server\share`), or a verbatim or device path (`\\?\...`, `\\.\...`), whose
// prefix runs to the end of its first component (`\\?\UNC\server\share` for a verbatim share).
// A path is absolute when it has a prefix and a root: `C:\x`, `\\server\share\x`; `\x` (root of
// the current drive) and `C:x` (relative to drive C) are not.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorin::bridge {

enum class PathStyle { Posix, Windows };

// The rules of the system this program was built for.
inline constexpr PathStyle kNativePathStyle =
#ifdef _WIN32
    PathStyle::Windows;
#else
    PathStyle::Posix;
#endif

bool path_is_absolute(std::string_view path, PathStyle style);

// `.` dropped, `name/..` folded, repeated and trailing separators dropped; `..` above a root
// vanishes, `..` at the start of a relative path stays. An empty result is ".".
std::string path_normalize(std::string_view path, PathStyle style);

// The parts put together with the separator, then normalised. Empty parts are skipped; with no
// part left the result is ".".
std::string path_join(const std::vector<std::string>& parts, PathStyle style);

// An absolute path: the parts are applied from the left, each absolute part starting afresh,
// over `base` (the current directory, itself absolute). On Windows a part that names only a root
// (`\x`) keeps the drive of what it is applied to, and a part on another drive (`D:x`) starts at
// that drive's root.
std::string path_resolve(const std::vector<std::string>& parts, std::string_view base,
                         PathStyle style);

// The last component (`.` components ignored), without `suffix` when it ends with it and is more
// than it. Nothing when the path ends in a root, a prefix, `..`, or is empty.
std::optional<std::string> path_basename(std::string_view path, PathStyle style,
                                         std::string_view suffix = {});

// The path without its last component (`.` components ignored); "." for a single relative
// component. Nothing when the path is empty or only a root or prefix.
std::optional<std::string> path_dirname(std::string_view path, PathStyle style);

// What follows the last `.` of the last component. Nothing when the component has no `.` apart
// from a leading one (`.profile`), or when there is no last component.
std::optional<std::string> path_extname(std::string_view path, PathStyle style);

}  // namespace velorin::bridge
