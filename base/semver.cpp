/*
 * Parses a version text strictly and writes it back. parse_semver peels the text from the right:
 * build metadata after the first '+', then the pre-release after the first '-' of the rest, then
 * three numbers between exactly two dots. The helpers check each piece. Since leading zeros in
 * numbers are refused, to_string gives back the text that was parsed.
 */
#include "base/semver.h"

#include <charconv>

namespace velorin::base {
namespace {

bool is_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool is_identifier(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) return false;
    }
    return true;
}

Result<std::uint64_t> parse_number(std::string_view part, std::string_view what) {
    if (!is_digits(part))
        return fail(ErrorKind::Parse, "invalid " + std::string(what) + " version number");
    // "0" passes, "01" does not.
    if (part.size() > 1 && part[0] == '0')
        return fail(ErrorKind::Parse, "leading zero in " + std::string(what) + " version number");
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // from_chars reports overflow instead of wrapping; 18446744073709551615 is the largest number
    // accepted.
    if (ec != std::errc{} || ptr != part.data() + part.size())
        return fail(ErrorKind::Parse, std::string(what) + " version number out of range");
    return value;
}

Result<std::vector<std::string>> parse_identifiers(std::string_view text, bool numeric_rule,
                                                    std::string_view what) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        // Two dots in a row or a dot at the end give an empty identifier, which is_identifier
        // refuses.
        std::size_t dot = text.find('.', start);
        std::string_view id = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        if (!is_identifier(id))
            return fail(ErrorKind::Parse, "invalid " + std::string(what) + " identifier");
        // Only all-digit identifiers are numeric: "01" is refused, "0" and "0a" pass. Build
        // metadata switches the rule off and may hold "01".
        if (numeric_rule && is_digits(id) && id.size() > 1 && id[0] == '0')
            return fail(ErrorKind::Parse, "leading zero in numeric " + std::string(what) + " identifier");
        out.emplace_back(id);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    std::string_view core = text;
    // '+' has to be found first because build metadata may contain hyphens: "1.0.0+a-b" has no
    // pre-release.
    std::size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        v.build = VELORIN_TRY(parse_identifiers(text.substr(plus + 1), false, "build metadata"));
        core = text.substr(0, plus);
    }
    std::size_t dash = core.find('-');
    if (dash != std::string_view::npos) {
        v.pre_release = VELORIN_TRY(parse_identifiers(core.substr(dash + 1), true, "pre-release"));
        core = core.substr(0, dash);
    }
    std::size_t d1 = core.find('.');
    // Without a first dot npos is carried over, since npos + 1 would wrap to 0 and search from the
    // start.
    std::size_t d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
    if (d1 == std::string_view::npos || d2 == std::string_view::npos ||
        core.find('.', d2 + 1) != std::string_view::npos)
        return fail(ErrorKind::Parse, "a version has exactly three numbers: MAJOR.MINOR.PATCH");
    v.major = VELORIN_TRY(parse_number(core.substr(0, d1), "major"));
    v.minor = VELORIN_TRY(parse_number(core.substr(d1 + 1, d2 - d1 - 1), "minor"));
    v.patch = VELORIN_TRY(parse_number(core.substr(d2 + 1), "patch"));
    return v;
}

std::string SemVer::to_string() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < pre_release.size(); ++i) out += (i == 0 ? "-" : ".") + pre_release[i];
    for (std::size_t i = 0; i < build.size(); ++i) out += (i == 0 ? "+" : ".") + build[i];
    return out;
}

}  // namespace velorin::base
