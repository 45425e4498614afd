#include "base/bidi_rule.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

namespace velorin::base {
namespace {

// Decodes one UTF-8 sequence at `at`, advancing it; nullopt for a malformed one.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80)
        return lead;
    std::size_t length;
    char32_t c;
    if ((lead & 0xE0) == 0xC0 && lead >= 0xC2) {
        length = 1;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 2;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0 && lead <= 0xF4) {
        length = 3;
        c = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (text.size() - at < length)
        return std::nullopt;
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[at++]);
        if ((byte & 0xC0) != 0x80)
            return std::nullopt;
        c = (c << 6) | (byte & 0x3F);
    }
    const char32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return std::nullopt;
    return c;
}

// ASCII holds no R, AL or AN character; its classes (UnicodeData.txt) need no system table.
BidiClass ascii_bidi_class(char32_t c) {
    using enum BidiClass;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return L;
    if (c >= '0' && c <= '9')
        return EN;
    if (c == '+' || c == '-')
        return ES;
    if (c == '#' || c == '$' || c == '%')
        return ET;
    if (c == ',' || c == '.' || c == '/' || c == ':')
        return CS;
    if ((c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20))
        return Other;  // B, S, WS
    return c < 0x20 || c == 0x7F ? BN : ON;
}

bool one_of(BidiClass t, std::initializer_list<BidiClass> set) {
    return std::find(set.begin(), set.end(), t) != set.end();
}

// Conditions 1 to 6 of RFC 5893, section 2, for one non-empty label.
bool label_breaks_the_rule(const std::vector<BidiClass>& label) {
    using enum BidiClass;
    // 1. The first character is L, R or AL.
    const BidiClass first = label.front();
    if (!one_of(first, {L, R, AL}))
        return true;
    const bool rtl = first != L;
    // The last character that is not NSM.
    const auto last =
        std::find_if(label.rbegin(), label.rend(), [](BidiClass t) { return t != NSM; });
    if (last == label.rend())
        return true;
    bool en = false, an = false;
    for (const BidiClass t : label) {
        en = en || t == EN;
        an = an || t == AN;
        // 2. and 5. The characters a label of its direction may hold.
        const bool allowed = rtl ? one_of(t, {R, AL, AN, EN, ES, CS, ET, ON, BN, NSM})
                                 : one_of(t, {L, EN, ES, CS, ET, ON, BN, NSM});
        if (!allowed)
            return true;
    }
    // 3. and 6. How the label ends; 4. EN and AN not both in a right-to-left label.
    if (rtl)
        return !one_of(*last, {R, AL, EN, AN}) || (en && an);
    return !one_of(*last, {L, EN});
}

}  // namespace

bool domain_breaks_the_bidi_rule(std::string_view unicode_domain) {
    std::vector<std::vector<BidiClass>> labels(1);
    bool bidi_domain = false;
    for (std::size_t at = 0; at < unicode_domain.size();) {
        const std::optional<char32_t> c = next_code_point(unicode_domain, at);
        if (!c)
            return true;
        if (*c == '.') {
            labels.emplace_back();
            continue;
        }
        const BidiClass type = *c < 0x80 ? ascii_bidi_class(*c) : platform_bidi_class(*c);
        bidi_domain =
            bidi_domain || type == BidiClass::R || type == BidiClass::AL || type == BidiClass::AN;
        labels.back().push_back(type);
    }
    if (!bidi_domain)
        return false;
    return std::any_of(labels.begin(), labels.end(), [](const std::vector<BidiClass>& label) {
        return !label.empty() && label_breaks_the_rule(label);
    });
}

}  // namespace velorin::base
