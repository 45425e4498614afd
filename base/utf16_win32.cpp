/*
 * Converts between UTF-8 and UTF-16 with two Windows API calls in each direction: the first only
 * measures the result, the second fills a string of exactly that size.
 */
#include <windows.h>

#include "base/utf16.h"

namespace velorin::base {

std::wstring utf8_to_utf16(std::string_view text) {
    // The API treats a zero length as an error, so empty text has to return before the measuring
    // call.
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string utf16_to_utf8(std::wstring_view text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

}  // namespace velorin::base
