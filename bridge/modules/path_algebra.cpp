#include "bridge/modules/path_algebra.h"

#include <algorithm>

namespace velorin::bridge {
namespace {

// A path taken apart: prefix, root, components.
struct PathParts {
    std::string prefix;  // Windows only; separators already written as `\`
    bool rooted = false;
    bool verbatim = false;  // `\\?\`: `/`, `.` and `..` are ordinary characters there
    std::vector<std::string> components;
};

bool is_separator(char c, PathStyle style, bool verbatim = false) {
    if (c == '/')
        return style == PathStyle::Posix || !verbatim;
    return c == '\\' && style == PathStyle::Windows;
}

char separator(PathStyle style) {
    return style == PathStyle::Windows ? '\\' : '/';
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_prefix(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b,
                              [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// The next component of `rest` (which starts after a separator or at the beginning); advances
// past it and the separators after it.
std::string_view take_component(std::string_view& rest, PathStyle style, bool verbatim) {
    std::size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end], style, verbatim))
        ++end;
    std::string_view component = rest.substr(0, end);
    while (end < rest.size() && is_separator(rest[end], style, verbatim))
        ++end;
    rest.remove_prefix(end);
    return component;
}

PathParts parse(std::string_view path, PathStyle style) {
    PathParts parts;
    std::string_view rest = path;
    const auto sep = [&](std::size_t i) { return i < path.size() && is_separator(path[i], style); };
    if (style == PathStyle::Windows) {
        if (path.size() >= 3 && sep(0) && sep(1) && (path[2] == '?' || path[2] == '.') &&
            (path.size() == 3 || sep(3))) {
            // \\?\ (verbatim) or \\.\ (device): the prefix takes the first component along.
            // `\\.` and `\\?` alone are those prefixes too, not servers named "." or "?", which
            // would read as them once written with their root.
            parts.verbatim = path[2] == '?';
            parts.rooted = true;
            rest.remove_prefix(std::min<std::size_t>(4, rest.size()));
            parts.prefix = std::string("\\\\") + path[2] + "\\";
            const std::string_view first = take_component(rest, style, parts.verbatim);
            parts.prefix += first;
            if (parts.verbatim && same_prefix(first, "UNC")) {
                for (int i = 0; i < 2 && !rest.empty(); ++i)
                    parts.prefix += "\\" + std::string(take_component(rest, style, true));
            }
        } else if (sep(0) && sep(1) && path.size() > 2 && !sep(2)) {
            // \\server\share
            rest.remove_prefix(2);
            parts.rooted = true;
            parts.prefix = "\\\\" + std::string(take_component(rest, style, false));
            if (!rest.empty())
                parts.prefix += "\\" + std::string(take_component(rest, style, false));
        } else if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') {
            parts.prefix = std::string(path.substr(0, 2));
            parts.rooted = sep(2);
            rest.remove_prefix(2);
        } else {
            parts.rooted = sep(0);
        }
    } else {
        parts.rooted = sep(0);
    }
    while (!rest.empty() && is_separator(rest.front(), style, parts.verbatim))
        rest.remove_prefix(1);
    while (!rest.empty()) {
        const std::string_view component = take_component(rest, style, parts.verbatim);
        if (component == "." && !parts.verbatim)
            continue;
        parts.components.emplace_back(component);
    }
    return parts;
}

std::string format(const PathParts& parts, PathStyle style) {
    const char sep = separator(style);
    std::string out = parts.prefix;
    if (parts.rooted)
        out += sep;
    // A relative Windows path whose first component reads like a drive ("C:x") once it is written
    // first keeps a ".\" before it, so that it stays the relative path it was.
    if (style == PathStyle::Windows && parts.prefix.empty() && !parts.rooted &&
        !parts.components.empty() && parts.components[0].size() >= 2 &&
        is_ascii_letter(parts.components[0][0]) && parts.components[0][1] == ':')
        out += ".\\";
    for (std::size_t i = 0; i < parts.components.size(); ++i) {
        if (i)
            out += sep;
        out += parts.components[i];
    }
    return out.empty() ? "." : out;
}

// Folds `name/..` pairs; `..` above a root vanishes.
void fold(PathParts& parts) {
    if (parts.verbatim)
        return;
    std::vector<std::string> kept;
    for (std::string& component : parts.components) {
        if (component != "..") {
            kept.push_back(std::move(component));
        } else if (!kept.empty() && kept.back() != "..") {
            kept.pop_back();
        } else if (!parts.rooted) {
            kept.push_back(std::move(component));
        }
    }
    parts.components = std::move(kept);
}

void append(PathParts& to, PathParts&& from) {
    for (std::string& c : from.components)
        to.components.push_back(std::move(c));
}

}  // namespace

bool path_is_absolute(std::string_view path, PathStyle style) {
    const PathParts parts = parse(path, style);
    return style == PathStyle::Posix ? parts.rooted : parts.rooted && !parts.prefix.empty();
}

std::string path_normalize(std::string_view path, PathStyle style) {
    PathParts parts = parse(path, style);
    fold(parts);
    return format(parts, style);
}

std::string path_join(const std::vector<std::string>& parts, PathStyle style) {
    std::string joined;
    for (const std::string& part : parts) {
        if (part.empty())
            continue;
        if (!joined.empty())
            joined += separator(style);
        joined += part;
    }
    return path_normalize(joined, style);
}

std::string path_resolve(const std::vector<std::string>& parts, std::string_view base,
                         PathStyle style) {
    PathParts result = parse(base, style);
    for (const std::string& text : parts) {
        if (text.empty())
            continue;
        PathParts part = parse(text, style);
        if (style == PathStyle::Posix) {
            if (part.rooted)
                result = std::move(part);
            else
                append(result, std::move(part));
            continue;
        }
        const bool has_prefix = !part.prefix.empty();
        if (has_prefix && part.rooted) {
            result = std::move(part);
        } else if (has_prefix) {
            // `D:x`: relative to drive D. On the drive we are on, that is where we are; on another
            // drive, whose current folder we do not know, it is that drive's root.
            if (same_prefix(part.prefix, result.prefix)) {
                append(result, std::move(part));
            } else {
                part.rooted = true;
                result = std::move(part);
            }
        } else if (part.rooted) {
            // `\x`: the root of the drive we are on.
            result.components = std::move(part.components);
            result.verbatim = false;
            result.rooted = true;
        } else {
            append(result, std::move(part));
        }
    }
    fold(result);
    // A server named without a share (`\\srv`) takes the next name as its share when the text
    // is read: `\\srv` with `a` below it reads as the share `\\srv\a`. Read the result once more,
    // so that the answer is the path its text names.
    return path_normalize(format(result, style), style);
}

std::optional<std::string> path_basename(std::string_view path, PathStyle style,
                                         std::string_view suffix) {
    const PathParts parts = parse(path, style);
    if (parts.components.empty() || (parts.components.back() == ".." && !parts.verbatim))
        return std::nullopt;
    std::string name = parts.components.back();
    if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix))
        name.resize(name.size() - suffix.size());
    return name;
}

std::optional<std::string> path_dirname(std::string_view path, PathStyle style) {
    PathParts parts = parse(path, style);
    if (parts.components.empty())
        return std::nullopt;
    parts.components.pop_back();
    return format(parts, style);
}

std::optional<std::string> path_extname(std::string_view path, PathStyle style) {
    const std::optional<std::string> name = path_basename(path, style);
    if (!name)
        return std::nullopt;
    const std::size_t dot = name->rfind('.');
    if (dot == std::string::npos || dot == 0)
        return std::nullopt;
    return name->substr(dot + 1);
}

}  // namespace velorin::bridge
