// IDNA through GLib, which implements UTS #46 processing for host names.
#include <glib.h>

#include <memory>

#include "base/idna.h"

namespace velorin::base {
namespace {

struct GFreeDeleter {
    void operator()(gchar* p) const { g_free(p); }
};
using OwnedGChars = std::unique_ptr<gchar, GFreeDeleter>;

Result<std::string> idna_failure() { return fail(ErrorKind::Parse, "IDNA failure"); }

}  // namespace

Result<std::string> platform_domain_to_ascii(std::string_view domain) {
    // The C interface stops at NUL; such a name is refused rather than silently cut.
    if (domain.find('\0') != std::string_view::npos) return idna_failure();
    const std::string text(domain);
    OwnedGChars ascii(g_hostname_to_ascii(text.c_str()));
    if (!ascii) return idna_failure();
    return std::string(ascii.get());
}

Result<std::string> platform_domain_to_unicode(std::string_view domain) {
    if (domain.find('\0') != std::string_view::npos) return idna_failure();
    const std::string text(domain);
    OwnedGChars unicode(g_hostname_to_unicode(text.c_str()));
    if (!unicode) return idna_failure();
    return std::string(unicode.get());
}

}  // namespace velorin::base
