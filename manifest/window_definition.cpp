/*
 * Sorts a window's address into a web URL, an application path or a URL of another scheme, gives
 * it back as text, and checks window labels; the sorting has no error result, since text the URL
 * parser refuses is kept as a path.
 */
#include "manifest/window_definition.h"

namespace velorin::manifest {

WindowUrl classify_window_url(std::string_view text) {
    if (auto parsed = base::parse_url(text)) {
        if (parsed->scheme == "http" || parsed->scheme == "https")
            return ExternalUrl{std::move(*parsed)};
        return CustomSchemeUrl{std::move(*parsed)};
    }
    return AppPath{std::string(text)};
}

std::string window_url_text(const WindowUrl& url) {
    if (const auto* e = std::get_if<ExternalUrl>(&url)) return e->url.href();
    if (const auto* c = std::get_if<CustomSchemeUrl>(&url)) return c->url.href();
    return std::get<AppPath>(url).path;
}

std::string_view theme_name(Theme theme) { return theme == Theme::Dark ? "dark" : "light"; }

Result<void> validate_window_label(std::string_view label) {
    // Bytes are tested one by one against ASCII ranges, so a letter such as "é", two bytes above
    // 0x7F in UTF-8, is refused; an empty label passes.
    for (unsigned char c : label) {
        bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && c != '-' && c != '/' && c != ':' && c != '_')
            return fail(ErrorKind::InvalidInput,
                        "Window labels must only include alphanumeric characters, `-`, `/`, `:` "
                        "and `_`.");
    }
    return {};
}

std::string duplicate_label_message(std::string_view label) {
    return "a window with label `" + std::string(label) + "` already exists";
}

}  // namespace velorin::manifest
