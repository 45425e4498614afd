// libFuzzer target for the glob compiler (base/glob.h), differential against a reference matcher.
//
// First byte even: the rest is "pattern\ntext", compiled and matched as given; nothing may crash,
// and a refused pattern is a Parse error with a message. First byte odd: the rest builds a
// pattern from tokens (literals, ?, *, sets with ranges and negation), which is written out with
// every special character escaped; it must compile, and it must match exactly the texts that a
// straightforward table-driven matcher over the same tokens matches.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/glob.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/input_reader.h"

namespace {

using velorin::fuzz::check;

// One pattern element, shared by the writer and the reference matcher so that both work from the
// same meaning. `literal` counts only for Literal, `negated` and `ranges` only for Set.
struct Token {
    enum Kind { Literal, AnyOne, AnyRun, Set } kind = Literal;
    char literal = 0;
    bool negated = false;
    // Inclusive pairs with the lower byte first; structured() swaps them into that order.
    std::vector<std::pair<unsigned char, unsigned char>> ranges;
};

// Tests a token that takes exactly one character. AnyRun has no answer here, since reference_match
// handles it before calling.
bool token_matches(const Token& t, unsigned char c) {
    switch (t.kind) {
        case Token::Literal: return c == static_cast<unsigned char>(t.literal);
        case Token::AnyOne: return true;
        case Token::Set: {
            bool in = false;
            for (auto [lo, hi] : t.ranges)
                in = in || (c >= lo && c <= hi);
            // Negation flips the result: for a negated a-c, 'b' gives true != true, so no match,
            // and 'z' gives false != true, a match.
            return in != t.negated;
        }
        case Token::AnyRun: break;
    }
    return false;
}

// matches[i][j]: tokens from i match text from j.
bool reference_match(const std::vector<Token>& tokens, std::string_view text) {
    const std::size_t n = tokens.size(), m = text.size();
    // The extra row and column stand for "no tokens left" and "no text left".
    std::vector<std::vector<char>> matches(n + 1, std::vector<char>(m + 1, 0));
    // With no tokens left, only the end of the text matches; the rest of this row stays 0.
    matches[n][m] = 1;
    // Filled from the back, because a cell reads the row below it and, for a run, the next column
    // of its own row. Testing before the decrement lets the unsigned indexes reach 0 without
    // wrapping.
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m + 1; j-- > 0;) {
            const Token& t = tokens[i];
            // A run either ends here (next token, same text position) or takes one character and
            // stays. For "*a" on "ba", matches[1][1] is 1 through the 'a', which makes
            // matches[0][1] and then matches[0][0] 1.
            if (t.kind == Token::AnyRun)
                matches[i][j] = matches[i + 1][j] || (j < m && matches[i][j + 1]);
            else
                matches[i][j] = j < m && token_matches(t, static_cast<unsigned char>(text[j])) &&
                                matches[i + 1][j + 1];
        }
    }
    return matches[0][0] != 0;
}

void escape_into(std::string& out, char c, std::string_view specials) {
    if (specials.find(c) != std::string_view::npos)
        out += '\\';
    out += c;
}

// Turns tokens back into pattern text. Escaping must be complete: an unescaped special character
// would change what the glob means, and the two matchers would then differ without a fault in
// either.
std::string write_pattern(const std::vector<Token>& tokens) {
    std::string out;
    for (const Token& t : tokens) {
        switch (t.kind) {
            case Token::Literal: escape_into(out, t.literal, "*?[]\\"); break;
            case Token::AnyOne: out += '?'; break;
            case Token::AnyRun: out += '*'; break;
            case Token::Set:
                out += '[';
                if (t.negated)
                    out += '!';
                for (auto [lo, hi] : t.ranges) {
                    // Inside the brackets other characters are special than outside, so '*' goes
                    // out bare while '-' and ']' get a backslash: the range from '-' to ']'
                    // becomes \--\].
                    escape_into(out, static_cast<char>(lo), "\\]-!^");
                    if (hi != lo) {
                        out += '-';
                        escape_into(out, static_cast<char>(hi), "\\]-!^");
                    }
                }
                out += ']';
                break;
        }
    }
    return out;
}

// Splits at the first newline, so the text may hold further ones but the pattern none. Without a
// newline the whole input is the pattern and the text is empty.
void raw(std::string_view rest) {
    const std::size_t newline = rest.find('\n');
    const std::string_view pattern = rest.substr(0, newline);
    const std::string_view text =
        newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
    auto glob = velorin::base::Glob::compile(pattern);
    if (!glob) {
        check(glob.error().kind == velorin::ErrorKind::Parse && !glob.error().message.empty(),
              "a refused pattern is a Parse error with a message", pattern);
        return;
    }
    check(glob->pattern() == pattern, "the glob keeps its pattern", pattern);
    const bool first = glob->matches(text);
    check(glob->matches(text) == first, "matching is repeatable", pattern);
    // A lone ']' is not in this list, so a pattern such as "a]" must match just itself.
    if (pattern.find_first_of("*?[\\") == std::string_view::npos)
        check(first == (text == pattern), "a plain pattern matches only itself", pattern);
}

void structured(velorin::fuzz::InputReader& in) {
    std::vector<Token> tokens;
    const std::size_t count = in.number(0, 12);
    // Stops early once the input runs out; zero tokens is a valid case, an empty pattern that
    // matches only empty text.
    for (std::size_t i = 0; i < count && in.remaining() > 0; ++i) {
        Token t;
        switch (in.number(0, 5)) {
            case 0: t.kind = Token::AnyOne; break;
            case 1: t.kind = Token::AnyRun; break;
            case 2: {
                t.kind = Token::Set;
                t.negated = in.flag();
                const std::size_t ranges = in.number(1, 4);
                for (std::size_t r = 0; r < ranges; ++r) {
                    unsigned char lo = in.byte();
                    unsigned char hi = in.flag() ? in.byte() : lo;
                    // The bytes come in any order, but the reference test c >= lo && c <= hi would
                    // never hold for a reversed pair.
                    if (hi < lo)
                        std::swap(lo, hi);
                    t.ranges.emplace_back(lo, hi);
                }
                break;
            }
            default: t.literal = static_cast<char>(in.byte()); break;
        }
        tokens.push_back(std::move(t));
    }
    const std::string pattern = write_pattern(tokens);
    auto glob = velorin::base::Glob::compile(pattern);
    // The detail argument is evaluated even when the check holds, so error() is read only if there
    // is no glob.
    check(glob.has_value(), "an escaped pattern compiles",
          glob ? std::string_view{} : std::string_view(glob.error().message));
    // Input left over after the tokens becomes texts, all tried on the one compiled glob; with
    // none left, only compilation is checked.
    while (in.remaining() > 0) {
        const std::string text = in.string(64);
        if (glob->matches(text) != reference_match(tokens, text))
            velorin::fuzz::failure("the glob and the reference matcher disagree",
                                   pattern + " on " + text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty input has no mode byte, so this must come before data[0] is read.
    if (size == 0)
        return 0;
    if ((data[0] & 1) == 0) {
        raw(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    } else {
        velorin::fuzz::InputReader in(data + 1, size - 1);
        structured(in);
    }
    return 0;
}
