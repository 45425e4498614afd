#include "base/http_token.h"

#include <algorithm>

namespace velorin::base {

bool is_tchar(char c) {
    // Compared as ASCII, not with <cctype>, so the locale cannot widen the set.
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_tchar);
}

}  // namespace velorin::base
