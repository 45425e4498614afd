/*
 * Compiles a glob pattern into a flat list of tokens and matches text against that list.
 * Compilation does all the syntax checking and reports the first error with its position, so
 * matching has no failure case of its own. The matcher walks tokens and text side by side and, on
 * a mismatch, goes back to the latest star.
 */
#include "base/glob.h"

namespace velorin::base {
namespace {

Error pattern_error(std::size_t pos, std::string_view what) {
    return Error{ErrorKind::Parse,
                 "Pattern syntax error near position " + std::to_string(pos) + ": " + std::string(what)};
}

}  // namespace

// Each turn of the loop consumes one construct and adds one token. An empty pattern compiles to no
// tokens and so matches only empty text.
Result<Glob> Glob::compile(std::string_view pattern) {
    Glob glob;
    glob.m_pattern = std::string(pattern);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        Token t;
        if (c == '*') {
            // Consecutive stars are one star.
            if (!glob.m_tokens.empty() && glob.m_tokens.back().kind == Token::Kind::AnyRun) continue;
            t.kind = Token::Kind::AnyRun;
        } else if (c == '?') {
            t.kind = Token::Kind::AnyOne;
        } else if (c == '\\') {
            if (i + 1 >= pattern.size()) return std::unexpected(pattern_error(i, "dangling escape"));
            // Stored as a plain literal: \* matches a star character and nothing else.
            t.literal = pattern[++i];
        } else if (c == '[') {
            const std::size_t open = i;
            t.kind = Token::Kind::Set;
            ++i;
            if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
                t.negated = true;
                ++i;
            }
            // A ']' straight after the opening bracket or its negation sign is a member, not the
            // end: []a] is the set of ']' and 'a'.
            bool first = true;
            while (true) {
                if (i >= pattern.size()) return std::unexpected(pattern_error(open, "unclosed character set"));
                char lo = pattern[i];
                if (lo == ']' && !first) break;
                if (lo == '\\') {
                    if (i + 1 >= pattern.size()) return std::unexpected(pattern_error(i, "dangling escape"));
                    lo = pattern[++i];
                }
                char hi = lo;
                // A '-' makes a range only when something other than ']' follows it. In [a-c] lo
                // is 'a' and hi is 'c'; in [a-] the '-' fails this test and becomes a member on
                // the next turn.
                if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
                    hi = pattern[i + 2];
                    if (hi == '\\') {
                        if (i + 3 >= pattern.size()) return std::unexpected(pattern_error(i + 2, "dangling escape"));
                        hi = pattern[i + 3];
                        // Steps over the backslash, since an escaped upper bound takes one byte
                        // more than a plain one.
                        ++i;
                    }
                    // Compared as unsigned, because char may be signed and bytes from 0x80 up
                    // would then sort below ASCII. The matcher compares the same way.
                    if (static_cast<unsigned char>(hi) < static_cast<unsigned char>(lo))
                        return std::unexpected(pattern_error(i, "invalid range in character set"));
                    i += 2;
                }
                // A single character is stored as a range with equal ends, so matching needs one
                // test only.
                t.ranges.emplace_back(lo, hi);
                first = false;
                ++i;
            }
        } else if (c == ']') {
            return std::unexpected(pattern_error(i, "unmatched ']'"));
        } else {
            t.literal = c;
        }
        glob.m_tokens.push_back(std::move(t));
    }
    return glob;
}

bool Glob::match_from(std::size_t token, std::string_view text) const {
    // Iterative matching with one backtrack point per star: linear in practice, never exponential.
    std::size_t ti = token, si = 0;
    // The latest star and the text position where its run currently ends; npos means no star seen
    // yet. Earlier stars need no record, because lengthening the latest run covers whatever they
    // could add.
    std::size_t star_token = std::string::npos, star_text = 0;
    while (si < text.size() || ti < m_tokens.size()) {
        if (ti < m_tokens.size()) {
            const Token& t = m_tokens[ti];
            if (t.kind == Token::Kind::AnyRun) {
                // The star first takes an empty run and grows only when what follows fails.
                star_token = ti++;
                star_text = si;
                continue;
            }
            if (si < text.size()) {
                const unsigned char ch = static_cast<unsigned char>(text[si]);
                bool ok = false;
                switch (t.kind) {
                    case Token::Kind::Literal: ok = text[si] == t.literal; break;
                    case Token::Kind::AnyOne: ok = true; break;
                    case Token::Kind::Set: {
                        bool in = false;
                        for (auto [lo, hi] : t.ranges)
                            in |= ch >= static_cast<unsigned char>(lo) && ch <= static_cast<unsigned char>(hi);
                        // For [!a-z] and 'b', in and negated are both true, so the byte is
                        // refused.
                        ok = in != t.negated;
                        break;
                    }
                    case Token::Kind::AnyRun: break;
                }
                if (ok) {
                    ++ti;
                    ++si;
                    continue;
                }
            }
        }
        // Mismatch, or one side used up: let the star take one more byte and retry the tokens
        // after it. With a*bc on "abbc", 'b' matches at 1 and 'c' fails at 2; the run grows to end
        // at 2, and "bc" then matches. A trailing star reaches the end of the text this way too.
        if (star_token != std::string::npos && star_text < text.size()) {
            ti = star_token + 1;
            si = ++star_text;
            continue;
        }
        return false;
    }
    return true;
}

bool Glob::matches(std::string_view text) const { return match_from(0, text); }

}  // namespace velorin::base
