// The token rule of RFC 9110, section 5.6.2, shared by the scheme requests and the ipc decoder.
#include "base/http_token.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velorin::base {
namespace {

using namespace std::string_view_literals;

TEST(HttpToken, TcharIsExactlyTheRfcSetOverAllBytes) {
    const std::string_view specials = "!#$%&'*+-.^_`|~";
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool alnum =
            (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
        const bool expected = alnum || specials.find(c) != std::string_view::npos;
        EXPECT_EQ(is_tchar(c), expected) << "byte " << b;
    }
}

TEST(HttpToken, Token) {
    const struct {
        std::string_view text;
        bool token;
    } cases[] = {
        {"GET", true},
        {"Content-Type", true},
        {"x!#$%&'*+-.^_`|~9", true},
        {"a", true},
        {"", false},                  // token is 1*tchar
        {"Content Type", false},      // space
        {"Content-Type:", false},     // separator
        {"a\tb", false},              // control
        {"\"quoted\"", false},        // DQUOTE
        {"(x)", false},               // delimiters
        {"a/b", false},
        {"caf\xC3\xA9", false},       // no bytes above ASCII
        {"nul\0x"sv, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_token(c.text), c.token) << c.text;
}

}  // namespace
}  // namespace velorin::base
