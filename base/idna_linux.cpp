// IDNA through GLib's host-name functions (g_hostname_to_ascii, g_hostname_to_unicode), with the
// UTS #46 checks GLib leaves out.
#include <glib.h>

#include <algorithm>
#include <memory>
#include <span>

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

struct Mapping {
    std::string_view from, to;
};

std::string replace_all(std::string_view text, std::span<const Mapping> mappings) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Mapping* hit = nullptr;
        for (const Mapping& m : mappings)
            if (text.substr(i).starts_with(m.from))
                hit = &m;
        if (hit) {
            out += hit->to;
            i += hit->from.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Where GLib's mapping (NFKC, then lowercase) and UTS #46's differ for a code point, the UTS #46
// mapping is applied first. Before NFKC: the compatibility forms of U+03C2 final sigma (U+03F2
// GREEK LUNATE SIGMA SYMBOL and the mathematical small final sigmas) are mapped to U+03C3 sigma
// by UTS #46, but NFKC would make them final sigma, which UTS #46 keeps.
constexpr Mapping kBeforeCompatibilityForms[] = {
    {"\xCF\xB2", "\xCF\x83"},         {"\xF0\x9D\x9B\x93", "\xCF\x83"},
    {"\xF0\x9D\x9C\x8D", "\xCF\x83"}, {"\xF0\x9D\x9D\x87", "\xCF\x83"},
    {"\xF0\x9D\x9E\x81", "\xCF\x83"}, {"\xF0\x9D\x9E\xBB", "\xCF\x83"},
};
// After NFKC (so that compatibility forms such as U+1D6BA MATHEMATICAL BOLD CAPITAL SIGMA are
// the letters themselves): GLib lowercases U+03A3 GREEK CAPITAL LETTER SIGMA at the end of a word
// to U+03C2 final sigma where UTS #46 maps it to U+03C3, and it lowercases U+1E9E LATIN CAPITAL
// LETTER SHARP S to U+00DF where UTS #46 maps it to "ss". Either would name another host.
constexpr Mapping kAfterCompatibilityForms[] = {{"\xCE\xA3", "\xCF\x83"}, {"\xE1\xBA\x9E", "ss"}};

// UTS #46 validity criteria (section 4.1) that GLib does not check: a label must not begin with
// a combining mark (General_Category M).
bool starts_a_label_with_a_mark(std::string_view mapped) {
    bool label_start = true;
    for (const char* p = mapped.data(); p < mapped.data() + mapped.size();
         p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (label_start && g_unichar_ismark(c))
            return true;
        label_start = c == '.';
    }
    return false;
}

}  // namespace

Result<std::string> platform_domain_to_ascii(std::string_view domain) {
    // The C interface stops at NUL; such a name is refused rather than silently cut.
    if (domain.find('\0') != std::string_view::npos)
        return idna_failure();
    // Only valid UTF-8 reaches GLib's mapping, which would refuse anything else anyway.
    if (!g_utf8_validate(domain.data(), static_cast<gssize>(domain.size()), nullptr))
        return idna_failure();
    const std::string premapped = replace_all(domain, kBeforeCompatibilityForms);
    OwnedGChars compatible(g_utf8_normalize(premapped.data(), static_cast<gssize>(premapped.size()),
                                            G_NORMALIZE_NFKC));
    if (!compatible)
        return idna_failure();
    const std::string text = replace_all(compatible.get(), kAfterCompatibilityForms);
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
    OwnedGChars decoded(g_hostname_to_unicode(ascii.get()));
    if (!decoded || starts_a_label_with_a_mark(decoded.get()))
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
