// Differential test of the URL parser against the WHATWG URL implementation built into Node.js.
// Both parse the same inputs (the hand-picked corpus in tests/tools/url_corpus.jsonl plus several
// thousand generated combinations); every difference in success/failure or in a component is a
// failure unless it is listed, with its reason, in kExplainedMismatches below.
//
// Node is run once for all cases through tests/tools/url_reference.mjs. It is a hard requirement:
// without it the test fails and says so (CI installs the nodejs package).
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uidna.h>

#include "base/idna.h"
#include "base/url.h"

namespace velorin::base {
namespace {

namespace fs = std::filesystem;

struct Case {
    std::string input;
    std::optional<std::string> base;
};

// ---- differences from the reference that are understood and accepted -----------------------

// What one case produced on both sides; `reference` is empty when the reference failed.
struct Observed {
    const std::string& input;
    const std::optional<std::string>& base;
    const Result<Url>& ours;
    const std::optional<std::array<std::string, 11>>& reference;
};

constexpr size_t kHref = 0;
constexpr size_t kHostname = 5;
constexpr size_t kPathname = 7;

// Whether ICU's UTS #46 processing, with the options the URL Standard sets (CheckBidi,
// CheckJoiners, nontransitional), finds that the host breaks the Bidi rule (RFC 5893). ICU is
// independent of our own check of the rule, so it confirms that a refusal is the rule's.
// ICU's error bits for the host; nullopt when ICU could not process it at all.
std::optional<uint32_t> icu_errors(const std::string& host) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    if (U_FAILURE(status))
        return std::nullopt;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    std::string out(host.size() * 4 + 64, '\0');
    uidna_nameToASCII_UTF8(idna, host.data(), static_cast<int32_t>(host.size()), out.data(),
                           static_cast<int32_t>(out.size()), &info, &status);
    uidna_close(idna);
    if (U_FAILURE(status))
        return std::nullopt;
    return info.errors;
}

bool breaks_the_bidi_rule_for_icu(const std::string& host) {
    const std::optional<uint32_t> errors = icu_errors(host);
    return errors && (*errors & UIDNA_ERROR_BIDI) != 0;
}

// Node 20's parser (ada 2.9) departs from the Standard in a few places; we follow the Standard.
struct KnownDifference {
    std::string_view reason;
    bool (*applies)(const Observed&);
};

const KnownDifference kKnownDifferences[] = {
    {"A \"..\" that climbs above the root of a non-special URL (\"sc://a/..\", \"sc:/..\"): the "
     "Standard's path state shortens the path and then appends an empty segment, giving \"/\" (its "
     "own note: \"for input /usr/.. the result is /\"); the reference leaves no path at all.",
     [](const Observed& o) {
         if (!o.ours || !o.reference || o.ours->is_special() || o.ours->path != "/" ||
             (*o.reference)[kPathname] != "")
             return false;
         Url without_path = *o.ours;
         without_path.path.clear();
         return without_path.href() == (*o.reference)[kHref];
     }},
    {"A relative reference that is not just a fragment against a base with an opaque path "
     "(\"g#s\" against \"sc:opaque\"): the Standard's no-scheme state fails unless the input "
     "starts "
     "with '#'; the reference accepts any input that contains one.",
     [](const Observed& o) {
         if (!o.base || o.ours || !o.reference || o.ours.error().message != kUrlErrorNoBase)
             return false;
         auto base = parse_url(*o.base);
         return base && base->opaque_path && !o.input.starts_with('#') &&
                o.input.find('#') != std::string::npos;
     }},
    {"A space that ends an opaque path right before '?' or '#' (\"sc:a ?q\"): the current "
     "Standard encodes it as %20, so that the serialised URL keeps it; the reference keeps the "
     "plain space, as the Standard did before.",
     [](const Observed& o) {
         if (!o.ours || !o.reference || !o.ours->opaque_path)
             return false;
         std::string path = o.ours->path;
         for (std::size_t at; (at = path.find("%20")) != std::string::npos;)
             path.replace(at, 3, " ");
         return path == (*o.reference)[kPathname] && o.ours->path.ends_with("%20");
     }},
    {"A domain with a right-to-left label whose labels break the Bidi rule (RFC 5893): a label "
     "that starts with an Arabic-Indic digit (\"\u0661\u0662\u0663\"), one that mixes Latin "
     "and Hebrew letters (\"a\u05D0\"), or a Latin label starting with a digit beside a Hebrew one "
     "(\"0a.\u05D0\"). UTS #46 refuses it (CheckBidi, which the Standard sets; ICU's "
     "processing agrees); we refuse it, the reference lets it through.",
     [](const Observed& o) {
         return !o.ours && o.ours.error().message == kUrlErrorIdna && o.reference &&
                breaks_the_bidi_rule_for_icu((*o.reference)[kHostname]);
     }},
    {"A file: path whose first segment only starts like a drive letter (\"u:p:q@host\") followed "
     "by \"..\": the Standard keeps a first segment on \"..\" only when it is exactly a normalized "
     "drive letter (\"C:\"); the reference also keeps longer segments that start with one.",
     [](const Observed& o) {
         if (!o.ours || !o.reference || o.ours->scheme != "file")
             return false;
         const std::string& theirs = (*o.reference)[kPathname];
         return theirs.size() > 3 && std::isalpha(static_cast<unsigned char>(theirs[1])) &&
                theirs[2] == ':' && theirs[3] != '/' && o.ours->path != theirs;
     }},
};

// IDNA: the ASCII form of a non-ASCII domain comes from GLib (g_hostname_to_ascii), whose
// mapping and validity checks are not exactly UTS #46 nontransitional processing as browsers
// apply it. These corpus inputs show every difference we know of; none of them can make a name
// that is not a *.localhost name come out as one.
struct IdnaDifference {
    std::string_view input;
    std::string_view reason;
};

constexpr IdnaDifference kIdnaDifferences[] = {
    {"http://\u0915\u094D\u200D.com/",
     "a ZERO WIDTH JOINER after a virama is valid under CheckJoiners, but GLib would delete it, so "
     "we refuse every label with a joiner rather than return a different name"},
    {"http://xn--abc-.com/",
     "Punycode that decodes to plain ASCII: refused here because it does not round-trip through "
     "the system's conversion (current UTS #46 refuses it too); the reference accepts it"},
};

// ---- generated inputs --------------------------------------------------------------------------

constexpr std::string_view kSchemes[] = {
    "http",   "https",      "ws",       "wss",     "ftp",   "file",  "HTTP",
    "hTtPs",  "FiLe",       "sc",       "velorin", "ipc",   "data",  "blob",
    "mailto", "javascript", "web+demo", "a1+-.",   "1http", "ht tp",
};

constexpr std::string_view kAfterScheme[] = {"//", "/", "", "\\\\", "///", "/\\", "\\/", "////"};

constexpr std::string_view kCredentials[] = {
    "", "user@", "user:pass@", ":@", "u:p:q@", "a@b@", "%40@", "us er:p w@", "ü:ß@", "@",
};

constexpr std::string_view kHosts[] = {
    "example.com",
    "EXAMPLE.com",
    "velorin.localhost",
    "localhost",
    "ipc.localhost",
    "velorin.localhost.",
    "127.0.0.1",
    "0x7f.1",
    "0177.0.0.1",
    "2130706433",
    "1.2.3",
    "1.2.3.4.5",
    "256.0.0.1",
    "0x100000000",
    "4294967295",
    "1.2.3.4.",
    "[::1]",
    "[1:2:3:4:5:6:7:8]",
    "[::ffff:1.2.3.4]",
    "[1::2::3]",
    "[::1",
    "[1:0:0:0:0:0:0:1]",
    "[0:0:1:0:0:0:1:0]",
    "ex%41mple.com",
    "velorin%2elocalhost",
    "a%2fb",
    "a b",
    "a<b",
    "",
    "xn--zca.de",
    "bücher.de",
    "ＥＸＡＭＰＬＥ.com",
    "foo.09",
    "foo.0x",
    "a..b",
    ".",
    "a%00b",
    "0x",
    "09",
    "08.1",
    "%zz",
    "a^b",
    "a|b",
    "a_b-c~d",
    "1.0x10.0",
    "0.0.0.0",
    "1.2.0xff",
};

constexpr std::string_view kPorts[] = {
    "", ":", ":80", ":443", ":21", ":0", ":65535", ":65536", ":08080", ":8a", ":-1", ":1:2",
};

constexpr std::string_view kPaths[] = {
    "",
    "/",
    "/a/b",
    "/a/../b",
    "/./a",
    "/%2e/a",
    "/%2E%2e/x",
    "/a/..",
    "/a/.",
    "\\a\\b",
    "/a b",
    "/ä",
    "/a%zz",
    "/C:/x",
    "/C|/x",
    "//x",
    "/..//x",
    "/a?b c",
    "/a#b c",
    "/?q 'x\"<>",
    "/#f `x\"<>{}",
    "/a/%2e%2e",
    "/.%2E/",
    "/a\\..\\b",
    "/\u007f\u0001",
    "/{}|^`",
    "?",
    "#",
    "/x?#",
    "/../../..",
    "/a/b/./../c/",
};

constexpr std::string_view kRelativeBases[] = {
    "http://a/b/c/d;p?q",
    "https://user:pw@h:8443/x/y?z#f",
    "file:///C:/dir/file",
    "file://server/share/x",
    "file:///usr/lib/x",
    "sc://h/a/b",
    "sc:/a/b",
    "sc:opaque?q",
    "data:text/html,abc",
    "velorin://localhost/a/b",
    "http://velorin.localhost/app/index.html",
    "ipc://localhost/",
    "http://[::1]:8080/a/",
};

constexpr std::string_view kRelativeInputs[] = {
    "",
    "g",
    "./g",
    "g/",
    "/g",
    "//g",
    "?y",
    "g?y",
    "#s",
    "g#s",
    "g?y#s",
    ";x",
    "g;x",
    ".",
    "./",
    "..",
    "../",
    "../g",
    "../..",
    "../../",
    "../../g",
    "../../../g",
    "/./g",
    "/../g",
    "g.",
    ".g",
    "g..",
    "..g",
    "./../g",
    "./g/.",
    "g/./h",
    "g/../h",
    "%2e%2e/g",
    "\\g",
    "\\\\g",
    "//g:99/x",
    "C:/x",
    "C|",
    "/C:/x",
    "//C:/x",
    "http:g",
    "http:/g",
    "http://g",
    "sc:g",
    "file:g",
    "velorin.localhost",
    "//velorin.localhost",
    " g ",
    "g h",
    "g\tk",
    "ä",
    "#",
    "?",
};

// A small deterministic generator, so every run tests the same combinations.
class Lcg {
  public:
    explicit Lcg(uint64_t seed) : m_state(seed) {}
    size_t next(size_t bound) {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<size_t>((m_state >> 33) % bound);
    }

  private:
    uint64_t m_state;
};

template <class T, size_t N>
std::string_view pick(Lcg& random, const T (&items)[N]) {
    return items[random.next(N)];
}

std::vector<Case> generated_cases() {
    std::vector<Case> cases;
    const auto add = [&](std::string_view scheme, std::string_view after,
                         std::string_view credentials, std::string_view host, std::string_view port,
                         std::string_view path) {
        std::string input(scheme);
        input += ':';
        input += after;
        input += credentials;
        input += host;
        input += port;
        input += path;
        cases.push_back({std::move(input), std::nullopt});
    };
    // Every scheme with every host, port, path and credential form, one dimension at a time.
    for (std::string_view scheme : kSchemes) {
        for (std::string_view host : kHosts)
            add(scheme, "//", "", host, "", "/");
        for (std::string_view port : kPorts)
            add(scheme, "//", "", "h", port, "/p");
        for (std::string_view path : kPaths)
            add(scheme, "//", "", "example.com", "", path);
        for (std::string_view credentials : kCredentials)
            add(scheme, "//", credentials, "example.com", "", "/");
        for (std::string_view after : kAfterScheme)
            add(scheme, after, "", "example.com", "", "/x");
    }
    // Random combinations of all dimensions at once.
    Lcg random(20240611);
    for (int i = 0; i < 2500; ++i)
        add(pick(random, kSchemes), pick(random, kAfterScheme), pick(random, kCredentials),
            pick(random, kHosts), pick(random, kPorts), pick(random, kPaths));
    // Relative references against bases of every shape.
    for (std::string_view base : kRelativeBases)
        for (std::string_view input : kRelativeInputs)
            cases.push_back({std::string(input), std::string(base)});
    return cases;
}

// ---- talking to node -------------------------------------------------------------------------

std::string to_hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 0xF];
    }
    return out;
}

std::string from_hex(std::string_view hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, '\t'))
        fields.push_back(field);
    if (!line.empty() && line.back() == '\t')
        fields.emplace_back();
    return fields;
}

std::optional<std::string> find_node() {
    if (const char* path = std::getenv("PATH")) {
        std::stringstream dirs(path);
        std::string dir;
        while (std::getline(dirs, dir, ':')) {
            if (dir.empty())
                continue;
            const fs::path candidate = fs::path(dir) / "node";
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate.string();
        }
    }
    if (access("/usr/bin/node", X_OK) == 0)
        return "/usr/bin/node";
    return std::nullopt;
}

std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// The fields the reference reports, computed the same way from our record.
std::array<std::string, 11> our_fields(const Url& url) {
    return {url.href(),
            url.scheme + ":",
            url.username,
            url.password,
            url.host_with_port(),
            url.host.value_or(""),
            url.port ? std::to_string(*url.port) : "",
            url.path,
            url.query && !url.query->empty() ? "?" + *url.query : "",
            url.fragment && !url.fragment->empty() ? "#" + *url.fragment : "",
            url.origin_serialization()};
}

constexpr std::array<std::string_view, 11> kFieldNames = {
    "href", "protocol", "username", "password", "host",  "hostname",
    "port", "pathname", "search",   "hash",     "origin"};

std::string describe(const std::string& input, const std::optional<std::string>& base) {
    std::string out = "input \"" + input + "\"";
    if (base)
        out += " base \"" + *base + "\"";
    return out;
}

// The Bidi rule judged by us and by ICU, on hosts that break nothing else UTS #46 checks (the
// hyphen checks, which the URL Standard turns off, aside): we refuse exactly those that ICU
// finds breaking the rule.
TEST(UrlIdna, TheBidiRuleAgreesWithIcu) {
    const std::string hosts[] = {
        "\u05D0\u05D1.com",  "\u0627\u0661.com", "\u05D0a.com",
        "a\u05D0.com",       "\u0661\u0662.com", "\u0627\u0661\x31.com",
        "\u05D0.\u00E0.com", "a.\u05D0",         "0a.\u05D0",
        "a1.\u05D0",         "1a.\u0627\u0628",  "\u05D0.a-",
        "a-b.\u05D0",        "0a.\u00E0",        "\u05D0\u05B0.com",
        "\u05D0.xn--0ca",    "xn--4db.0a",       "\u0627\u06F1.com",
        "\u05D0\u0661.com",  "\u05D01.com",
    };
    const uint32_t ignored = UIDNA_ERROR_BIDI | UIDNA_ERROR_LEADING_HYPHEN |
                             UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    for (const std::string& host : hosts) {
        const std::optional<uint32_t> errors = icu_errors(host);
        ASSERT_TRUE(errors.has_value()) << host;
        ASSERT_EQ(*errors & ~ignored, 0u) << host << ": ICU finds more than the Bidi rule";
        const bool icu_refuses = (*errors & UIDNA_ERROR_BIDI) != 0;
        auto url = parse_url("http://" + host + "/");
        EXPECT_EQ(!url.has_value(), icu_refuses)
            << host << (url ? " parsed to " + url->href() : ": " + url.error().message);
        if (!url)
            EXPECT_EQ(url.error().message, kUrlErrorIdna) << host;
    }
}

// Where GLib's IDNA and UTS #46 part ways, the host is UTS #46's or none.
TEST(UrlIdna, Uts46WhereGLibDiffers) {
    const struct {
        std::string_view input;
        std::optional<std::string_view> host;  // nullopt: refused, "IDNA failure"
    } cases[] = {
        {"http://\u03A3.com/", "xn--4xa.com"},   // capital sigma maps to sigma, not final sigma
        {"http://\u03C2.com/", "xn--3xa.com"},   // final sigma stays itself
        {"http://\u1E9E.com/", "ss.com"},        // capital sharp s maps to "ss"
        {"http://\u0301a.com/", std::nullopt},   // a label may not start with a combining mark
        {"http://a\u0301.com/", "xn--1ca.com"},  // (composed, it is just "á")
        // The Bidi rule: right-to-left labels and the labels beside them.
        {"http://\u05D0\u05D1.com/", "xn--4dbc.com"},
        {"http://\u0627\u0661.com/", "xn--mgb0j.com"},
        {"http://\u05D0a.com/", std::nullopt},       // a right-to-left label with a Latin letter
        {"http://a\u05D0.com/", std::nullopt},       // a left-to-right label with a Hebrew letter
        {"http://\u0661\u0662.com/", std::nullopt},  // a label starting with an Arabic-Indic digit
        {"http://\u0627\u0661\u0031.com/", std::nullopt},  // Arabic-Indic and European digits
        {"http://\u05D0.\u00E0.com/", "xn--4db.xn--0ca.com"},
        // The rule holds for every label of such a name, ASCII ones too.
        {"http://a.\u05D0/", "a.xn--4db"},
        {"http://0a.\u05D0/", std::nullopt},  // a label beside it starts with a digit
        {"http://\u05D0.a-/", std::nullopt},  // one ends with neither a letter nor a digit
        {"http://0a.\u00E0/", "0a.xn--0ca"},  // no right-to-left label: no Bidi rule
        // Compatibility forms of capital sigma map as the letter itself does.
        {"http://\U0001D6BA.com/", "xn--4xa.com"},
        {"http://a\U0001D6BA.com/", "xn--a-0mb.com"},
        // ... and those of final sigma map to sigma; only final sigma itself stays.
        {"http://a\u03F2.com/", "xn--a-0mb.com"},
        {"http://a\U0001D6D3.com/", "xn--a-0mb.com"},
    };
    for (const auto& c : cases) {
        auto url = parse_url(c.input);
        if (c.host) {
            ASSERT_TRUE(url.has_value()) << c.input << ": " << url.error().message;
            EXPECT_EQ(url->host, *c.host) << c.input;
        } else {
            ASSERT_FALSE(url.has_value()) << c.input << " parsed to " << url->href();
            EXPECT_EQ(url.error().message, kUrlErrorIdna) << c.input;
        }
    }
}

TEST(UrlDifferential, AgreesWithNodeOnCorpusAndGeneratedInputs) {
    const std::optional<std::string> node = find_node();
    ASSERT_TRUE(node.has_value())
        << "The URL differential test needs Node.js (v20 or newer) on PATH or at /usr/bin/node "
           "to run the reference parser; install the Debian package 'nodejs'.";

    const fs::path tools = fs::path(VELORIN_SOURCE_DIR) / "tests" / "tools";
    const fs::path cases_file =
        fs::temp_directory_path() / ("velorin_url_cases_" + std::to_string(getpid()) + ".tsv");
    {
        std::ofstream out(cases_file, std::ios::binary);
        for (const Case& c : generated_cases())
            out << to_hex(c.input) << '\t' << (c.base ? to_hex(*c.base) : "-") << '\n';
    }
    const std::string command =
        shell_quote(*node) + " " + shell_quote((tools / "url_reference.mjs").string()) + " " +
        shell_quote((tools / "url_corpus.jsonl").string()) + " " + shell_quote(cases_file.string());
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr) << "could not start " << command;
    std::array<char, 65536> chunk;
    size_t got = 0;
    while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        output.append(chunk.data(), got);
    const int status = pclose(pipe);
    fs::remove(cases_file);
    ASSERT_EQ(status, 0) << "the reference script failed: " << command;

    std::vector<std::string> mismatches;
    size_t compared = 0;
    std::vector<size_t> known_hits(std::size(kKnownDifferences), 0);
    std::vector<size_t> idna_hits(std::size(kIdnaDifferences), 0);
    std::stringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::vector<std::string> fields = split_tabs(line);
        ASSERT_GE(fields.size(), 3u) << "malformed reference line: " << line;
        const std::string input = from_hex(fields[0]);
        const std::optional<std::string> base =
            fields[1] == "-" ? std::nullopt : std::optional<std::string>(from_hex(fields[1]));
        std::optional<std::array<std::string, 11>> reference;
        if (fields[2] == "ok") {
            ASSERT_EQ(fields.size(), 3 + kFieldNames.size())
                << "malformed reference line: " << line;
            reference.emplace();
            for (size_t i = 0; i < kFieldNames.size(); ++i)
                (*reference)[i] = from_hex(fields[3 + i]);
        }
        ++compared;

        Result<Url> ours = fail(ErrorKind::Parse, "base did not parse");
        if (base) {
            if (auto base_url = parse_url(*base))
                ours = parse_url(input, &*base_url);
        } else {
            ours = parse_url(input);
        }

        std::string difference;
        if (!reference) {
            if (ours)
                difference = "reference fails, we parse to \"" + ours->href() + "\"";
        } else if (!ours) {
            difference = "we fail (" + ours.error().message + "), reference parses to \"" +
                         (*reference)[kHref] + "\"";
        } else {
            const auto mine = our_fields(*ours);
            for (size_t i = 0; i < kFieldNames.size(); ++i)
                if (mine[i] != (*reference)[i])
                    difference += std::string(kFieldNames[i]) + ": ours \"" + mine[i] +
                                  "\" reference \"" + (*reference)[i] + "\"; ";
        }
        if (difference.empty())
            continue;

        const Observed observed{input, base, ours, reference};
        bool accepted = false;
        for (size_t i = 0; i < std::size(kKnownDifferences) && !accepted; ++i)
            if (kKnownDifferences[i].applies(observed))
                accepted = ++known_hits[i] > 0;
        for (size_t i = 0; i < std::size(kIdnaDifferences) && !accepted; ++i)
            if (!base && kIdnaDifferences[i].input == input)
                accepted = ++idna_hits[i] > 0;
        if (!accepted)
            mismatches.push_back(describe(input, base) + ": " + difference);
    }

    EXPECT_GE(compared, 2000u) << "too few inputs reached the comparison";
    std::string report;
    for (size_t i = 0; i < mismatches.size() && i < 60; ++i)
        report += mismatches[i] + "\n";
    EXPECT_TRUE(mismatches.empty())
        << mismatches.size() << " of " << compared << " inputs differ from the reference:\n"
        << report;
    // A listed IDNA difference that no longer shows is stale and must go from the list.
    for (size_t i = 0; i < std::size(kIdnaDifferences); ++i)
        EXPECT_EQ(idna_hits[i], 1u)
            << "listed IDNA difference did not occur: " << kIdnaDifferences[i].input;
    size_t accepted_total = 0;
    for (size_t hits : known_hits)
        accepted_total += hits;
    for (size_t hits : idna_hits)
        accepted_total += hits;
    std::cout << "[ reference ] " << compared << " inputs compared, " << accepted_total
              << " known differences, " << mismatches.size() << " unexplained\n";
}

}  // namespace
}  // namespace velorin::base
