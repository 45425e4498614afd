/*
 * Checks glob patterns in two steps: Glob::compile yields either a matcher or a parse error, and
 * matches then tests a whole text against the compiled pattern. One table covers matching, the
 * other the exact error messages for malformed patterns.
 */
#include "base/glob.h"

#include <gtest/gtest.h>

namespace velorin::base {
namespace {

TEST(Glob, MatchesTheWholeLabelCaseSensitively) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    // In "[]]" the first ] directly after the bracket is a member of the set, not its end. The
    // last case, many stars against a long run of a, would take very long in a matcher that
    // retries every star position.
    const Case cases[] = {
        {"main", "main", true},      {"main", "Main", false},     {"main", "main2", false},
        {"main", "amain", false},    {"main", "", false},         {"", "", true},
        {"*", "", true},             {"*", "anything", true},     {"m*", "main", true},
        {"*n", "main", true},        {"m*n", "mn", true},         {"m*n", "mainx", false},
        {"a*b*c", "aXbYbZc", true},  {"a*b*c", "aXbYbZ", false},  {"?", "a", true},
        {"?", "", false},            {"??", "abc", false},        {"m?in", "main", true},
        {"[abc]", "b", true},        {"[abc]", "d", false},       {"[a-c]x", "cx", true},
        {"[!a-c]", "d", true},       {"[!a-c]", "a", false},      {"[]]", "]", true},
        {"w-[0-9]", "w-7", true},    {"\\*", "*", true},          {"\\*", "a", false},
        {"***a", "bba", true},       {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    };
    for (const Case& c : cases) {
        auto glob = Glob::compile(c.pattern);
        // A failed compile has to stop the test here, since the next line dereferences the result.
        ASSERT_TRUE(glob) << c.pattern;
        EXPECT_EQ(glob->matches(c.text), c.match) << c.pattern << " vs " << c.text;
    }
}

TEST(Glob, ErrorsCarryThePositionAndAMessage) {
    struct Case {
        const char* pattern;
        const char* message;
    };
    // Positions count from zero and name the offending construct: the opening bracket at 2 in
    // "ab[cd", the backslash at 2, and the z that starts the reversed range at 1.
    const Case cases[] = {
        {"ab[cd", "Pattern syntax error near position 2: unclosed character set"},
        {"a]", "Pattern syntax error near position 1: unmatched ']'"},
        {"ab\\", "Pattern syntax error near position 2: dangling escape"},
        {"[z-a]", "Pattern syntax error near position 1: invalid range in character set"},
    };
    for (const Case& c : cases) {
        auto glob = Glob::compile(c.pattern);
        ASSERT_FALSE(glob) << c.pattern;
        EXPECT_EQ(glob.error().kind, ErrorKind::Parse);
        EXPECT_EQ(glob.error().message, c.message);
    }
}

}  // namespace
}  // namespace velorin::base
