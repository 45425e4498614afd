// Glob patterns over labels: the whole text must match, case counts. `*` matches any run of
// characters, `?` one character, `[abc]`, `[a-z]` and `[!a-z]` one character of (or not of) a
// set. A backslash makes the next character literal. Characters are bytes: labels are ASCII.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velorin::base {

class Glob {
public:
    // Errors name the position (0-based byte offset) and what is wrong there.
    static Result<Glob> compile(std::string_view pattern);

    bool matches(std::string_view text) const;
    const std::string& pattern() const { return m_pattern; }
    friend bool operator==(const Glob& a, const Glob& b) { return a.m_pattern == b.m_pattern; }

private:
    struct Token {
        enum class Kind { Literal, AnyOne, AnyRun, Set } kind = Kind::Literal;
        char literal = 0;
        bool negated = false;
        std::vector<std::pair<char, char>> ranges;  // inclusive byte ranges of a set
    };
    bool match_from(std::size_t token, std::string_view text) const;

    std::string m_pattern;
    std::vector<Token> m_tokens;
};

}  // namespace velorin::base
