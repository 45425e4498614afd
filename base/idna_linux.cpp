// IDNA through GLib's host-name functions (g_hostname_to_ascii, g_hostname_to_unicode).
#include <glib.h>

#include <algorithm>
#include <memory>

#include "base/idna.h"

namespace velorin::base {
namespace {

struct GFreeDeleter {
    void operator()(gchar* p) const { g_free(p); }
};
using OwnedGChars = std::unique_ptr<gchar, GFreeDeleter>;

Result<std::string> idna_failure() {
    return fail(ErrorKind::Parse, "IDNA failure");
}

// Label separators as UTS #46 knows them: '.', U+3002, U+FF0E and U+FF61.
size_t count_full_stops(std::string_view text) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '.') {
            ++count;
        } else if (text.substr(i).starts_with("\xE3\x80\x82") ||
                   text.substr(i).starts_with("\xEF\xBC\x8E") ||
                   text.substr(i).starts_with("\xEF\xBD\xA1")) {
            ++count;
            i += 2;
        }
    }
    return count;
}

}  // namespace

Result<std::string> platform_domain_to_ascii(std::string_view domain) {
    // The C interface stops at NUL; such a name is refused rather than silently cut.
    if (domain.find('\0') != std::string_view::npos)
        return idna_failure();
    const std::string text(domain);
    OwnedGChars ascii(g_hostname_to_ascii(text.c_str()));
    if (!ascii)
        return idna_failure();
    // GLib's compatibility mapping (NFKC) turns lookalikes such as U+FE52 SMALL FULL STOP or
    // U+2024 ONE DOT LEADER into '.', and drops such a dot at the end of the name from the ASCII
    // form. UTS #46 disallows those code points: a name whose mapped form has more separators
    // than the name itself is refused.
    OwnedGChars mapped(g_hostname_to_unicode(text.c_str()));
    if (!mapped)
        return idna_failure();
    const std::string_view mapped_text(mapped.get());
    const auto mapped_dots =
        static_cast<size_t>(std::count(mapped_text.begin(), mapped_text.end(), '.'));
    if (mapped_dots > count_full_stops(domain))
        return idna_failure();
    return std::string(ascii.get());
}

Result<std::string> platform_domain_to_unicode(std::string_view domain) {
    if (domain.find('\0') != std::string_view::npos)
        return idna_failure();
    const std::string text(domain);
    OwnedGChars unicode(g_hostname_to_unicode(text.c_str()));
    if (!unicode)
        return idna_failure();
    return std::string(unicode.get());
}

}  // namespace velorin::base
