// IDNA through the Windows NLS functions IdnToAscii / IdnToUnicode (kernel32 since Vista).
#ifndef WINVER
#define WINVER 0x0600
#endif
#include <windows.h>
#include <winnls.h>

#include "base/idna.h"

namespace velorin::base {
namespace {

// One error for every refusal, whichever step failed, so callers cannot tell bad encoding from a
// bad name.
Result<std::string> idna_failure() {
    return fail(ErrorKind::Parse, "IDNA failure");
}

// Asks for the length first, then converts into a buffer of that size. MB_ERR_INVALID_CHARS makes
// malformed UTF-8 fail instead of turning into replacement characters, which would name another
// domain.
bool to_wide(std::string_view utf8, std::wstring* out) {
    // The Windows call treats a zero length as an error, so empty text is answered here.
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

// The reverse of to_wide, with the same two calls; WC_ERR_INVALID_CHARS makes an unpaired
// surrogate fail.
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

// Shared by both directions, which differ only in the function passed in: UTF-8 to UTF-16, the
// system conversion, then back to UTF-8. For "bücher", 7 bytes become 6 units, and IdnToAscii
// gives the 13 units of "xn--bcher-kva".
Result<std::string> convert(std::string_view domain, IdnFunction function) {
    // Lengths are passed explicitly below, so a NUL would not end the name by itself; it is
    // refused here, as is an empty name.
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
    // The input length excludes a terminator, so the reported length does too and the string fits
    // exactly.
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

}  // namespace velorin::base
