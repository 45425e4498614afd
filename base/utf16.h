// UTF-8 <-> UTF-16 for the Windows API. Invalid input is replaced with U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace velorin::base {

std::wstring utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::wstring_view text);

}  // namespace velorin::base
