/*
 * Turns a configured policy, given as text or as a map, into a list of directives, adds the page's
 * hashes and writes the list back as one header value. page_policy drives the steps: to_directives
 * reads either form, complete edits the list in place, and serialize joins it. Names are lowered
 * while reading, so later lookups can compare them exactly.
 */
#include "webhost/page_policy.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace velorin::webhost {
namespace {

struct Directive {
    std::string name;
    // Kept in their written case, because hashes are case-sensitive; empty for a directive that
    // has only a name.
    std::vector<std::string> sources;
};

bool is_ascii_whitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::vector<std::string> split_whitespace(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_ascii_whitespace(text[i]))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_ascii_whitespace(text[i]))
            ++i;
        // Trailing blanks leave start at the end of the text; this test keeps an empty token out
        // of the result.
        if (i > start)
            out.emplace_back(text.substr(start, i - start));
    }
    return out;
}

std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// CSP Level 3, "parse a serialized CSP": directives separated by ";", names
// compared in lower case, a repeated directive ignored.
std::vector<Directive> parse_policy(std::string_view text) {
    std::vector<Directive> out;
    std::size_t from = 0;
    while (from <= text.size()) {
        // After the last ";" find gives npos, cut here to the text's size; from then becomes size
        // + 1 and ends the loop. For "a;b" the pieces are [0,1) and [2,3), and from finishes at 4.
        const std::size_t end = std::min(text.find(';', from), text.size());
        std::vector<std::string> tokens = split_whitespace(text.substr(from, end - from));
        from = end + 1;
        if (tokens.empty())
            continue;
        std::string name = ascii_lower(tokens.front());
        if (std::any_of(out.begin(), out.end(), [&](const Directive& d) { return d.name == name; }))
            continue;
        tokens.erase(tokens.begin());
        out.push_back({std::move(name), std::move(tokens)});
    }
    return out;
}

std::vector<Directive> to_directives(const manifest::Csp& csp) {
    if (const auto* text = std::get_if<std::string>(&csp))
        return parse_policy(*text);
    std::vector<Directive> out;
    for (const auto& [name, sources] : std::get<manifest::CspDirectives>(csp)) {
        // A source entry may itself hold several sources separated by blanks.
        std::vector<std::string> split;
        for (const std::string& source : sources)
            for (std::string& s : split_whitespace(source))
                split.push_back(std::move(s));
        out.push_back({ascii_lower(name), std::move(split)});
    }
    return out;
}

std::string serialize(const std::vector<Directive>& directives) {
    std::string out;
    for (const Directive& d : directives) {
        if (!out.empty())
            out += "; ";
        out += d.name;
        for (const std::string& s : d.sources)
            out += " " + s;
    }
    return out;
}

// Puts a hash in the single quotes a policy needs: sha256-abc becomes 'sha256-abc'. The size test
// comes first because front and back need a non-empty string, and one lone quote must not count as
// both marks.
std::string quoted(const std::string& hash) {
    if (hash.size() >= 2 && hash.front() == '\'' && hash.back() == '\'')
        return hash;
    return "'" + hash + "'";
}

// A bool answers for every directive alike; a list is compared exactly, so its entries must be in
// lower case to match the names page_policy passes.
bool opted_out(const manifest::AssetCspOptOut& opt_out, std::string_view directive) {
    if (const bool* all = std::get_if<bool>(&opt_out))
        return *all;
    const auto& names = std::get<std::vector<std::string>>(opt_out);
    return std::find(names.begin(), names.end(), directive) != names.end();
}

// The pointer refers into the vector, so it is valid only until the next push_back.
Directive* find(std::vector<Directive>& directives, std::string_view name) {
    auto it = std::find_if(directives.begin(), directives.end(),
                           [&](const Directive& d) { return d.name == name; });
    return it == directives.end() ? nullptr : &*it;
}

void complete(std::vector<Directive>& directives, std::string_view name,
              const std::vector<std::string>& hashes) {
    Directive* directive = find(directives, name);
    if (!directive) {
        const Directive* fallback = find(directives, "default-src");
        if (!fallback)
            return;
        // A directive of its own replaces default-src for the browser instead of adding to it, so
        // the default sources are copied along with it. The new element is built before the vector
        // can grow, so reading through fallback is still valid here; afterwards directive is taken
        // afresh from the back.
        directives.push_back({std::string(name), fallback->sources});
        directive = &directives.back();
    }
    auto& sources = directive->sources;
    const auto allows_inline = [](const std::string& s) {
        return ascii_lower(s) == "'unsafe-inline'";
    };
    if (std::any_of(sources.begin(), sources.end(), allows_inline))
        return;
    // 'none' only means something alone (CSP Level 3, source lists); the hashes replace it.
    if (sources.size() == 1 && ascii_lower(sources.front()) == "'none'")
        sources.clear();
    for (const std::string& hash : hashes) {
        std::string source = quoted(hash);
        // Skips a hash already configured or listed twice, so no source is added a second time.
        if (std::find(sources.begin(), sources.end(), source) == sources.end())
            sources.push_back(std::move(source));
    }
}

}  // namespace

std::optional<std::string> page_policy(const std::optional<manifest::Csp>& configured,
                                       const manifest::AssetCspOptOut& opt_out,
                                       const std::vector<std::string>& hashes) {
    if (!configured)
        return std::nullopt;
    std::vector<Directive> directives = to_directives(*configured);
    // The provider does not tell script hashes from style hashes. Offering each in both
    // directives allows nothing new: a hash only admits content that is already on the page.
    if (!hashes.empty()) {
        // The list may grow between the two rounds, but default-src itself is never changed, so
        // both start from the same fallback. With "default-src 'none'" and one hash sha256-abc the
        // result is "default-src 'none'; script-src 'sha256-abc'; style-src 'sha256-abc'".
        for (std::string_view name : {"script-src", "style-src"})
            if (!opted_out(opt_out, name))
                complete(directives, name, hashes);
    }
    return serialize(directives);
}

}  // namespace velorin::webhost
