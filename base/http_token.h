// The token rule of HTTP field names, methods and media-type parts (RFC 9110, section 5.6.2).
#pragma once

#include <string_view>

namespace velorin::base {

// tchar: a letter, a digit or one of  ! # $ % & ' * + - . ^ _ ` | ~  (ASCII only).
bool is_tchar(char c);

// token = 1*tchar: non-empty, every byte a tchar.
bool is_token(std::string_view text);

}  // namespace velorin::base
