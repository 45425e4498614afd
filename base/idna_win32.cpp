// IDNA through the Windows NLS functions IdnToAscii / IdnToUnicode (kernel32 since Vista);
// bidirectional character types from GetStringTypeW.
#ifndef WINVER
#define WINVER 0x0600
#endif
#include <windows.h>
#include <winnls.h>

#include "base/bidi_rule.h"
#include "base/idna.h"

namespace velorin::base {
namespace {

Result<std::string> idna_failure() {
    return fail(ErrorKind::Parse, "IDNA failure");
}

bool to_wide(std::string_view utf8, std::wstring* out) {
    if (utf8.empty()) {
        out->clear();
        return true;
    }
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                           static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0)
        return false;
    out->resize(static_cast<size_t>(length));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                               static_cast<int>(utf8.size()), out->data(), length) == length;
}

bool to_utf8(const std::wstring& wide, std::string* out) {
    if (wide.empty()) {
        out->clear();
        return true;
    }
    const int length =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                            static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return false;
    out->resize(static_cast<size_t>(length));
    return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                               static_cast<int>(wide.size()), out->data(), length, nullptr,
                               nullptr) == length;
}

using IdnFunction = int(WINAPI*)(DWORD, LPCWSTR, int, LPWSTR, int);

Result<std::string> convert(std::string_view domain, IdnFunction function) {
    if (domain.empty() || domain.find('\0') != std::string_view::npos)
        return idna_failure();
    std::wstring wide;
    if (!to_wide(domain, &wide))
        return idna_failure();
    // Flags 0: unassigned code points refused, and no STD3 ASCII rules; the URL parser applies its
    // own forbidden-character checks to the result.
    const int length = function(0, wide.data(), static_cast<int>(wide.size()), nullptr, 0);
    if (length <= 0)
        return idna_failure();
    std::wstring converted(static_cast<size_t>(length), L'\0');
    if (function(0, wide.data(), static_cast<int>(wide.size()), converted.data(), length) != length)
        return idna_failure();
    std::string out;
    if (!to_utf8(converted, &out))
        return idna_failure();
    return out;
}

}  // namespace

Result<std::string> platform_domain_to_ascii(std::string_view domain) {
    return convert(domain, &IdnToAscii);
}

Result<std::string> platform_domain_to_unicode(std::string_view domain) {
    return convert(domain, &IdnToUnicode);
}

BidiClass platform_bidi_class(char32_t c) {
    if (c > 0xFFFF) {
        // GetStringTypeW types UTF-16 units, not supplementary characters. The supplementary
        // right-to-left blocks default to R or AL (DerivedBidiClass.txt); everything else there
        // is taken as L. The few marks and digits of those blocks count as R too: a label of the
        // other direction holding one is refused, as it should be, but their mix with European
        // digits in one label is not caught here.
        if ((c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF))
            return BidiClass::R;
        return BidiClass::L;
    }
    const wchar_t unit = static_cast<wchar_t>(c);
    WORD direction = 0, kind = 0;
    if (!GetStringTypeW(CT_CTYPE2, &unit, 1, &direction) ||
        !GetStringTypeW(CT_CTYPE3, &unit, 1, &kind))
        return BidiClass::Other;
    // The directions of CT_CTYPE2 predate the class NSM: a combining mark has no direction there
    // (other neutral, or not applicable) and is told apart by CT_CTYPE3. Precomposed letters
    // such as U+00E0 carry the nonspacing flag too, but have a direction of their own.
    if ((kind & C3_NONSPACING) && (direction == C2_OTHERNEUTRAL || direction == C2_NOTAPPLICABLE))
        return BidiClass::NSM;
    switch (direction) {
        case C2_LEFTTORIGHT:
            return BidiClass::L;
        case C2_RIGHTTOLEFT:
            return BidiClass::R;  // R and AL, which the rule treats alike
        case C2_EUROPENUMBER:
            return BidiClass::EN;
        case C2_EUROPESEPARATOR:
            return BidiClass::ES;
        case C2_EUROPETERMINATOR:
            return BidiClass::ET;
        case C2_ARABICNUMBER:
            return BidiClass::AN;
        case C2_COMMONSEPARATOR:
            return BidiClass::CS;
        case C2_OTHERNEUTRAL:
            return BidiClass::ON;
        case C2_NOTAPPLICABLE:
            return BidiClass::BN;  // no direction of its own: a format or control character
        default:
            return BidiClass::Other;  // B, S, WS
    }
}

}  // namespace velorin::base
