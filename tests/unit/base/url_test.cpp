// Tables of URL parsing cases: the tricky corners of the WHATWG URL Standard, the lookalike
// hosts that the local-origin check must never confuse, and the error kinds.
#include "base/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace velorin::base {
namespace {

using namespace std::string_view_literals;

constexpr const char* kNoHost = nullptr;

struct ParseCase {
    std::string_view input;
    const char* base;  // nullptr: no base
    std::string_view href;
    const char* host;  // serialized host; kNoHost when absent
    std::optional<uint16_t> port;
    std::string_view path;
};

Result<Url> parse_with(std::string_view input, const char* base) {
    if (!base)
        return parse_url(input);
    auto base_url = parse_url(base);
    if (!base_url)
        return std::unexpected(base_url.error());
    return parse_url(input, &*base_url);
}

void expect_parse(const ParseCase& c) {
    SCOPED_TRACE(std::string("input: ") + std::string(c.input) +
                 (c.base ? std::string(" base: ") + c.base : ""));
    auto url = parse_with(c.input, c.base);
    ASSERT_TRUE(url.has_value()) << url.error().debug();
    EXPECT_EQ(url->href(), c.href);
    if (c.host)
        EXPECT_EQ(url->host, std::optional<std::string>(c.host));
    else
        EXPECT_EQ(url->host, std::nullopt);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->path, c.path);
    // The Standard's serializer output parses back to the same record.
    auto again = parse_url(url->href());
    ASSERT_TRUE(again.has_value()) << again.error().debug();
    EXPECT_EQ(*again, *url);
}

// The local-origin check compares scheme, host and port; these must come out exactly so.
TEST(Url, LookalikeHostsKeepTheirRealHost) {
    const ParseCase cases[] = {
        {"http://velorin.localhost.evil.com", nullptr, "http://velorin.localhost.evil.com/",
         "velorin.localhost.evil.com", std::nullopt, "/"},
        {"http://evil.com/velorin.localhost", nullptr, "http://evil.com/velorin.localhost",
         "evil.com", std::nullopt, "/velorin.localhost"},
        {"http://velorin.localhost@evil.com", nullptr, "http://velorin.localhost@evil.com/",
         "evil.com", std::nullopt, "/"},
        // In a special URL the backslash ends the authority, so the '@' is in the path.
        {"http://evil.com\\@velorin.localhost", nullptr, "http://evil.com/@velorin.localhost",
         "evil.com", std::nullopt, "/@velorin.localhost"},
        {"http://velorin%2elocalhost", nullptr, "http://velorin.localhost/", "velorin.localhost",
         std::nullopt, "/"},
        {"http://velorin.localhost.", nullptr, "http://velorin.localhost./", "velorin.localhost.",
         std::nullopt, "/"},
        {"HTTP://VELORIN.LOCALHOST", nullptr, "http://velorin.localhost/", "velorin.localhost",
         std::nullopt, "/"},
        {"http://velorin.localhost:80/", nullptr, "http://velorin.localhost/", "velorin.localhost",
         std::nullopt, "/"},
        {"http://velorin.localhost:8080/", nullptr, "http://velorin.localhost:8080/",
         "velorin.localhost", 8080, "/"},
        {"http://velorin.localhost%2f@evil.com/", nullptr, "http://velorin.localhost%2f@evil.com/",
         "evil.com", std::nullopt, "/"},
        {"http://velorin.localhost#@evil.com/", nullptr, "http://velorin.localhost/#@evil.com/",
         "velorin.localhost", std::nullopt, "/"},
        {"http://ｖｅｌｏｒｉｎ。localhost/", nullptr, "http://velorin.localhost/",
         "velorin.localhost", std::nullopt, "/"},
        {"ipc://localhost", nullptr, "ipc://localhost", "localhost", std::nullopt, ""},
        {"ipc://LOCALHOST/x", nullptr, "ipc://LOCALHOST/x", "LOCALHOST", std::nullopt, "/x"},
        {"velorin://localhost/", nullptr, "velorin://localhost/", "localhost", std::nullopt, "/"},
        {"velorin://localhost%2eevil/", nullptr, "velorin://localhost%2eevil/", "localhost%2eevil",
         std::nullopt, "/"},
        {"file:///x", nullptr, "file:///x", "", std::nullopt, "/x"},
        {"data:text/html,x", nullptr, "data:text/html,x", kNoHost, std::nullopt, "text/html,x"},
        {"blob:https://a.com/uuid", nullptr, "blob:https://a.com/uuid", kNoHost, std::nullopt,
         "https://a.com/uuid"},
        {"http://[::1]:80/", nullptr, "http://[::1]/", "[::1]", std::nullopt, "/"},
        {"http://0x7f.1/", nullptr, "http://127.0.0.1/", "127.0.0.1", std::nullopt, "/"},
        {"//velorin.localhost/x", "https://evil.com/", "https://velorin.localhost/x",
         "velorin.localhost", std::nullopt, "/x"},
        {"\\\\velorin.localhost\\x", "https://evil.com/", "https://velorin.localhost/x",
         "velorin.localhost", std::nullopt, "/x"},
    };
    for (const ParseCase& c : cases)
        expect_parse(c);
}

TEST(Url, LookalikeHostsThatMustNotParse) {
    const struct {
        std::string_view input;
        std::string_view message;
    } cases[] = {
        // A zero-width joiner would vanish in the system's IDNA mapping.
        {"http://velo\u200Drin.localhost/", kUrlErrorIdna},
        {"http://velorin\u200C.localhost/", kUrlErrorIdna},
        // Compatibility forms of '.' other than the three full stops UTS #46 maps are refused.
        // Whether the system's IDNA step or the later character check refuses them differs
        // between systems; empty message: any Parse error.
        {"http://velorin\uFE52localhost/", ""},
        {"http://velorin\u2024localhost/", ""},
        {"http://velorin.localhost\uFF0F/", ""},
        {"http://velorin%00.localhost/", kUrlErrorInvalidDomainCharacter},
        {"http://velorin.localhost%2f/", kUrlErrorInvalidDomainCharacter},
    };
    for (const auto& c : cases) {
        auto url = parse_url(c.input);
        ASSERT_FALSE(url.has_value()) << c.input << " parsed to " << url->href();
        EXPECT_EQ(url.error().kind, ErrorKind::Parse);
        if (!c.message.empty()) {
            EXPECT_EQ(url.error().message, c.message) << c.input;
        }
    }
}

TEST(Url, SchemesAndAuthorities) {
    const ParseCase cases[] = {
        {"  \t HtTpS://A.b/C \n", nullptr, "https://a.b/C", "a.b", std::nullopt, "/C"},
        {"ht\ttp://a\n.com/x\ry", nullptr, "http://a.com/xy", "a.com", std::nullopt, "/xy"},
        {"\x01\x1F http://a/\x7F \x00"sv, nullptr, "http://a/%7F", "a", std::nullopt, "/%7F"},
        {"http:a.com", nullptr, "http://a.com/", "a.com", std::nullopt, "/"},
        {"http:\\\\a\\b\\c", nullptr, "http://a/b/c", "a", std::nullopt, "/b/c"},
        {"http:////a/b", nullptr, "http://a/b", "a", std::nullopt, "/b"},
        {"https://user:pa%20ss@h/", nullptr, "https://user:pa%20ss@h/", "h", std::nullopt, "/"},
        {"http://a b:c@d/", nullptr, "http://a%20b:c@d/", "d", std::nullopt, "/"},
        {"http://a@b@c/", nullptr, "http://a%40b@c/", "c", std::nullopt, "/"},
        {"http://a:b:c@d/", nullptr, "http://a:b%3Ac@d/", "d", std::nullopt, "/"},
        {"http://:@h/", nullptr, "http://h/", "h", std::nullopt, "/"},
        {"http://h:0080/", nullptr, "http://h/", "h", std::nullopt, "/"},
        {"https://h:80/", nullptr, "https://h:80/", "h", 80, "/"},
        {"ftp://h:21/", nullptr, "ftp://h/", "h", std::nullopt, "/"},
        {"wss://h:443/", nullptr, "wss://h/", "h", std::nullopt, "/"},
        {"http://h:/", nullptr, "http://h/", "h", std::nullopt, "/"},
        {"http://h:65535", nullptr, "http://h:65535/", "h", 65535, "/"},
        {"sc://h:80/", nullptr, "sc://h:80/", "h", 80, "/"},
        {"sc://a%/", nullptr, "sc://a%/", "a%", std::nullopt, "/"},
        {"sc://ü/", nullptr, "sc://%C3%BC/", "%C3%BC", std::nullopt, "/"},
        {"sc:///x", nullptr, "sc:///x", "", std::nullopt, "/x"},
        {"sc:/x", nullptr, "sc:/x", kNoHost, std::nullopt, "/x"},
        {"sc:x y", nullptr, "sc:x y", kNoHost, std::nullopt, "x y"},
        {"sc:\\x", nullptr, "sc:\\x", kNoHost, std::nullopt, "\\x"},
        {"mailto:a@b?subject=x y", nullptr, "mailto:a@b?subject=x%20y", kNoHost, std::nullopt,
         "a@b"},
        {"javascript:alert(1)", nullptr, "javascript:alert(1)", kNoHost, std::nullopt, "alert(1)"},
        {"data:a b ?c d#e f", nullptr, "data:a b%20?c%20d#e%20f", kNoHost, std::nullopt, "a b%20"},
        {"sc:\x01\xC3\xA4", nullptr, "sc:%01%C3%A4", kNoHost, std::nullopt, "%01%C3%A4"},
        // An empty first segment without a host gets "/." so the href does not read as a host.
        {"web+demo:/.//not-a-host/", nullptr, "web+demo:/.//not-a-host/", kNoHost, std::nullopt,
         "//not-a-host/"},
        {"sc:/a/..//b", nullptr, "sc:/.//b", kNoHost, std::nullopt, "//b"},
        // Invalid UTF-8 is decoded with replacement before parsing.
        {"http://a/\xFF\xC3", nullptr, "http://a/%EF%BF%BD%EF%BF%BD", "a", std::nullopt,
         "/%EF%BF%BD%EF%BF%BD"},
    };
    for (const ParseCase& c : cases)
        expect_parse(c);
}

TEST(Url, HostsArePercentDecodedLowercasedAndMappedToAscii) {
    const ParseCase cases[] = {
        {"http://EX%41mple.COM/", nullptr, "http://example.com/", "example.com", std::nullopt, "/"},
        {"http://%65%78.com/", nullptr, "http://ex.com/", "ex.com", std::nullopt, "/"},
        {"http://a_b~c-d/", nullptr, "http://a_b~c-d/", "a_b~c-d", std::nullopt, "/"},
        {"http://bücher.de/", nullptr, "http://xn--bcher-kva.de/", "xn--bcher-kva.de", std::nullopt,
         "/"},
        {"http://b%C3%BCcher.de/", nullptr, "http://xn--bcher-kva.de/", "xn--bcher-kva.de",
         std::nullopt, "/"},
        {"http://XN--BCHER-KVA.de/", nullptr, "http://xn--bcher-kva.de/", "xn--bcher-kva.de",
         std::nullopt, "/"},
        {"http://ＥＸＡＭＰＬＥ．com/", nullptr, "http://example.com/", "example.com", std::nullopt,
         "/"},
        {"http://１２７.0.0.1/", nullptr, "http://127.0.0.1/", "127.0.0.1", std::nullopt, "/"},
        {"file://LOCALHOST/x", nullptr, "file:///x", "", std::nullopt, "/x"},
        {"file://Host/x", nullptr, "file://host/x", "host", std::nullopt, "/x"},
    };
    for (const ParseCase& c : cases)
        expect_parse(c);
}

TEST(Url, Ipv4NumberForms) {
    const struct {
        std::string_view host;
        std::string_view serialized;  // empty: invalid IPv4 address
    } cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"0x7f.1", "127.0.0.1"},
        {"0177.0.0.1", "127.0.0.1"},
        {"0x7F000001", "127.0.0.1"},
        {"2130706433", "127.0.0.1"},
        {"017700000001", "127.0.0.1"},
        {"127.1", "127.0.0.1"},
        {"1.2.3", "1.2.0.3"},
        {"1.65535", "1.0.255.255"},
        {"0x", "0.0.0.0"},
        {"0x.0x.0", "0.0.0.0"},
        {"00", "0.0.0.0"},
        {"4294967295", "255.255.255.255"},
        {"1.2.3.4.", "1.2.3.4"},
        {"0x0000000000000000000000000000000000000000000001", "0.0.0.1"},
        {"4294967296", ""},
        {"0x100000000", ""},
        {"256.0.0.1", ""},
        {"1.2.3.256", ""},
        {"1.2.65536", ""},
        {"1.2.3.4.5", ""},
        {"08", ""},
        {"1.09", ""},
        {"foo.09", ""},
        {"foo.0x", ""},
        {"foo.1", ""},
        {".1.2.3", ""},
        {"1..2", ""},
        {"99999999999999999999999999", ""},
    };
    for (const auto& c : cases) {
        auto host = parse_host(c.host);
        if (c.serialized.empty()) {
            ASSERT_FALSE(host.has_value()) << c.host << " -> " << *host;
            EXPECT_EQ(host.error().message, kUrlErrorInvalidIpv4) << c.host;
        } else {
            ASSERT_TRUE(host.has_value()) << c.host << ": " << host.error().debug();
            EXPECT_EQ(*host, c.serialized) << c.host;
        }
    }
    // Only the last label decides: these are domains, not addresses.
    for (std::string_view domain : {"1.2.3.4..", "1.foo", "0x7f.a", "1.2.3.4a"}) {
        auto host = parse_host(domain);
        ASSERT_TRUE(host.has_value()) << domain;
        EXPECT_EQ(*host, domain);
    }
}

TEST(Url, Ipv6ParsingAndCompression) {
    const struct {
        std::string_view host;
        std::string_view serialized;  // empty: invalid IPv6 address
    } cases[] = {
        {"[::1]", "[::1]"},
        {"[::]", "[::]"},
        {"[0:0:0:0:0:0:0:1]", "[::1]"},
        {"[1:0:0:0:0:0:0:0]", "[1::]"},
        {"[ABCD:EF01:0:0:0:0:0:1]", "[abcd:ef01::1]"},
        {"[0001:0002::0003]", "[1:2::3]"},
        // The first of two equally long zero runs is compressed; a single zero is not.
        {"[1:0:0:2:0:0:3:4]", "[1::2:0:0:3:4]"},
        {"[1:0:0:2:0:0:0:3]", "[1:0:0:2::3]"},
        {"[1:0:2:0:3:0:4:0]", "[1:0:2:0:3:0:4:0]"},
        {"[::ffff:127.0.0.1]", "[::ffff:7f00:1]"},
        {"[::1.2.3.4]", "[::102:304]"},
        {"[1:2:3:4:5:6:1.2.3.4]", "[1:2:3:4:5:6:102:304]"},
        {"[1:2:3:4:5:6:7:8:9]", ""},
        {"[1:2:3:4:5:6:7]", ""},
        {"[1::2::3]", ""},
        {"[:1]", ""},
        {"[1:]", ""},
        {"[00001::]", ""},
        {"[::1.2.3]", ""},
        {"[::1.2.3.04]", ""},
        {"[::1.2.3.256]", ""},
        {"[1:2:3:4:5:6:7:1.2.3.4]", ""},
        {"[::1%25eth0]", ""},
        {"[::1", ""},
        {"[]", ""},
        {"[g::1]", ""},
    };
    for (const auto& c : cases) {
        auto host = parse_host(c.host);
        if (c.serialized.empty()) {
            ASSERT_FALSE(host.has_value()) << c.host << " -> " << *host;
            EXPECT_EQ(host.error().message, kUrlErrorInvalidIpv6) << c.host;
        } else {
            ASSERT_TRUE(host.has_value()) << c.host << ": " << host.error().debug();
            EXPECT_EQ(*host, c.serialized) << c.host;
        }
    }
}

TEST(Url, PathsAndDotSegments) {
    const ParseCase cases[] = {
        {"http://a/b/c/../d", nullptr, "http://a/b/d", "a", std::nullopt, "/b/d"},
        {"http://a/b/./c", nullptr, "http://a/b/c", "a", std::nullopt, "/b/c"},
        {"http://a/b/c/..", nullptr, "http://a/b/", "a", std::nullopt, "/b/"},
        {"http://a/../../x", nullptr, "http://a/x", "a", std::nullopt, "/x"},
        {"http://a/b/%2e%2E/c", nullptr, "http://a/c", "a", std::nullopt, "/c"},
        {"http://a/b/.%2e/c", nullptr, "http://a/c", "a", std::nullopt, "/c"},
        {"http://a/b/%2e/c", nullptr, "http://a/b/c", "a", std::nullopt, "/b/c"},
        {"http://a/b/..%2f/c", nullptr, "http://a/b/..%2f/c", "a", std::nullopt, "/b/..%2f/c"},
        {"http://a/b/.../c", nullptr, "http://a/b/.../c", "a", std::nullopt, "/b/.../c"},
        {"http://a\\b\\..\\c", nullptr, "http://a/c", "a", std::nullopt, "/c"},
        {"sc://a/b\\..\\c", nullptr, "sc://a/b\\..\\c", "a", std::nullopt, "/b\\..\\c"},
        {"sc://a/b/../c", nullptr, "sc://a/c", "a", std::nullopt, "/c"},
        {"sc://a/b/..", nullptr, "sc://a/", "a", std::nullopt, "/"},
        // ".." above the root still leaves the empty segment (the Standard: "/usr/.." is "/").
        {"sc://a/..", nullptr, "sc://a/", "a", std::nullopt, "/"},
        {"http://a/ \"<>`{}|^'", nullptr, "http://a/%20%22%3C%3E%60%7B%7D|^'", "a", std::nullopt,
         "/%20%22%3C%3E%60%7B%7D|^'"},
        {"http://a/?q \"<>'`#f \"<>`", nullptr, "http://a/?q%20%22%3C%3E%27`#f%20%22%3C%3E%60", "a",
         std::nullopt, "/"},
        {"sc://a/?q'", nullptr, "sc://a/?q'", "a", std::nullopt, "/"},
        {"http://a/%zz%", nullptr, "http://a/%zz%", "a", std::nullopt, "/%zz%"},
        {"http://a/ä", nullptr, "http://a/%C3%A4", "a", std::nullopt, "/%C3%A4"},
        {"http://a?#", nullptr, "http://a/?#", "a", std::nullopt, "/"},
        // Opaque paths keep their spaces, but one right before '?' or '#' is encoded, so that
        // the serialised URL parses back to the same path.
        {"non-special:opaque  ?hi", nullptr, "non-special:opaque %20?hi", kNoHost, std::nullopt, "opaque %20"},
        {"non-special:opaque  #hi", nullptr, "non-special:opaque %20#hi", kNoHost, std::nullopt, "opaque %20"},
        {"sc:a b c", nullptr, "sc:a b c", kNoHost, std::nullopt, "a b c"},
        {"sc:a ?b c#d e", nullptr, "sc:a%20?b%20c#d%20e", kNoHost, std::nullopt, "a%20"},
    };
    for (const ParseCase& c : cases)
        expect_parse(c);
}

TEST(Url, FileUrlsAndWindowsDriveLetters) {
    const ParseCase cases[] = {
        {"file:///C|/x", nullptr, "file:///C:/x", "", std::nullopt, "/C:/x"},
        {"file:C:/x", nullptr, "file:///C:/x", "", std::nullopt, "/C:/x"},
        {"file://C:/x", nullptr, "file:///C:/x", "", std::nullopt, "/C:/x"},
        {"file:///C:/../..", nullptr, "file:///C:/", "", std::nullopt, "/C:/"},
        {"file:///C:/a/../../b", nullptr, "file:///C:/b", "", std::nullopt, "/C:/b"},
        {"file:///a/C|/x", nullptr, "file:///a/C|/x", "", std::nullopt, "/a/C|/x"},
        {"file:///CC:/x/..", nullptr, "file:///CC:/", "", std::nullopt, "/CC:/"},
        {"file://host/C:/x", nullptr, "file://host/C:/x", "host", std::nullopt, "/C:/x"},
        {"file:\\\\host\\share\\x", nullptr, "file://host/share/x", "host", std::nullopt,
         "/share/x"},
        {"file://localhost/x", nullptr, "file:///x", "", std::nullopt, "/x"},
        {"file:x", nullptr, "file:///x", "", std::nullopt, "/x"},
        {"x", "file:///C:/a/b", "file:///C:/a/x", "", std::nullopt, "/C:/a/x"},
        {"/x", "file:///C:/a/b", "file:///C:/x", "", std::nullopt, "/C:/x"},
        {"..", "file:///C:/", "file:///C:/", "", std::nullopt, "/C:/"},
        {"D|", "file:///C:/a", "file:///D:", "", std::nullopt, "/D:"},
        {"/D:/x", "file:///C:/a", "file:///D:/x", "", std::nullopt, "/D:/x"},
        {"//h/x", "file:///C:/a", "file://h/x", "h", std::nullopt, "/x"},
        {"?q", "file:///C:/a?x#y", "file:///C:/a?q", "", std::nullopt, "/C:/a"},
        {"", "file:///C:/a?x#y", "file:///C:/a?x", "", std::nullopt, "/C:/a"},
        {"x", "file://host/a/b", "file://host/a/x", "host", std::nullopt, "/a/x"},
    };
    for (const ParseCase& c : cases)
        expect_parse(c);
}

TEST(Url, RelativeResolution) {
    // RFC 3986 section 5.4's examples, as the URL Standard resolves them.
    const char* base = "http://a/b/c/d;p?q";
    const ParseCase cases[] = {
        {"g", base, "http://a/b/c/g", "a", std::nullopt, "/b/c/g"},
        {"./g", base, "http://a/b/c/g", "a", std::nullopt, "/b/c/g"},
        {"g/", base, "http://a/b/c/g/", "a", std::nullopt, "/b/c/g/"},
        {"/g", base, "http://a/g", "a", std::nullopt, "/g"},
        {"//g", base, "http://g/", "g", std::nullopt, "/"},
        {"?y", base, "http://a/b/c/d;p?y", "a", std::nullopt, "/b/c/d;p"},
        {"#s", base, "http://a/b/c/d;p?q#s", "a", std::nullopt, "/b/c/d;p"},
        {"", base, "http://a/b/c/d;p?q", "a", std::nullopt, "/b/c/d;p"},
        {"..", base, "http://a/b/", "a", std::nullopt, "/b/"},
        {"../../../g", base, "http://a/g", "a", std::nullopt, "/g"},
        {"\\g", base, "http://a/g", "a", std::nullopt, "/g"},
        {"\\\\g", base, "http://g/", "g", std::nullopt, "/"},
        {"http:g", base, "http://a/b/c/g", "a", std::nullopt, "/b/c/g"},
        {"https:g", base, "https://g/", "g", std::nullopt, "/"},
        {"//h:99", "http://u:p@a:1/", "http://h:99/", "h", 99, "/"},
        {"x", "http://u:p@a:1/b", "http://u:p@a:1/x", "a", 1, "/x"},
        {"../x", "sc://a/b/c", "sc://a/x", "a", std::nullopt, "/x"},
        {"\\x", "sc://a/b/c", "sc://a/b/\\x", "a", std::nullopt, "/b/\\x"},
        {"x", "sc:/b/c", "sc:/b/x", kNoHost, std::nullopt, "/b/x"},
        {"#x", "sc:b?q", "sc:b?q#x", kNoHost, std::nullopt, "b"},
        {"index.html", "http://velorin.localhost/", "http://velorin.localhost/index.html",
         "velorin.localhost", std::nullopt, "/index.html"},
        {"%2e%2e/%2e%2e/x", "velorin://localhost/a/b/", "velorin://localhost/x", "localhost",
         std::nullopt, "/x"},
    };
    for (const ParseCase& c : cases)
        expect_parse(c);
}

TEST(Url, FailuresNameTheDefect) {
    const struct {
        std::string_view input;
        const char* base;
        std::string_view message;
    } cases[] = {
        {"", nullptr, kUrlErrorNoBase},
        {"x", nullptr, kUrlErrorNoBase},
        {"//a/b", nullptr, kUrlErrorNoBase},
        {"1http://a/", nullptr, kUrlErrorNoBase},
        {"x", "sc:opaque", kUrlErrorNoBase},
        {"?x", "data:,x", kUrlErrorNoBase},
        {"http://", nullptr, kUrlErrorEmptyHost},
        {"http:///", nullptr, kUrlErrorEmptyHost},
        {"http://user@/", nullptr, kUrlErrorEmptyHost},
        {"http://:80/", nullptr, kUrlErrorEmptyHost},
        {"sc://@/", nullptr, kUrlErrorEmptyHost},
        {"sc://:1/", nullptr, kUrlErrorEmptyHost},
        {"http://\u00AD/", nullptr, ""},  // soft hyphen maps to nothing; system-specific refusal
        {"http://a:65536/", nullptr, kUrlErrorInvalidPort},
        {"http://a:99999999999999999999/", nullptr, kUrlErrorInvalidPort},
        {"http://a:1a/", nullptr, kUrlErrorInvalidPort},
        {"http://a:-1/", nullptr, kUrlErrorInvalidPort},
        {"sc://a:1\\x", nullptr, kUrlErrorInvalidPort},
        {"http://1.2.3.4.5/", nullptr, kUrlErrorInvalidIpv4},
        {"http://foo.09/", nullptr, kUrlErrorInvalidIpv4},
        {"file://999999999999/x", nullptr, kUrlErrorInvalidIpv4},
        {"http://[::1/", nullptr, kUrlErrorInvalidIpv6},
        {"http://[::1]x/", nullptr, kUrlErrorInvalidIpv6},
        {"sc://[::1]x/", nullptr, kUrlErrorInvalidIpv6},
        {"http://a b/", nullptr, kUrlErrorInvalidDomainCharacter},
        {"http://a%20b/", nullptr, kUrlErrorInvalidDomainCharacter},
        {"http://a%/", nullptr, kUrlErrorInvalidDomainCharacter},
        {"http://a^b/", nullptr, kUrlErrorInvalidDomainCharacter},
        {"http://%5B::1%5D/", nullptr, kUrlErrorInvalidDomainCharacter},
        {"http://a\u3000b/", nullptr, ""},  // ideographic space; system-specific refusal
        {"sc://a b/", nullptr, kUrlErrorInvalidHostCharacter},
        {"sc://a^b/", nullptr, kUrlErrorInvalidHostCharacter},
        {"sc://x\\y/", nullptr, kUrlErrorInvalidHostCharacter},
        {"sc://H%41^/", nullptr, kUrlErrorInvalidHostCharacter},
        {"http://%ff.com/", nullptr, kUrlErrorIdna},
        {"http://xn--a.com/", nullptr, kUrlErrorIdna},
        {"http://xn--/", nullptr, kUrlErrorIdna},
        {"x", "not a url", kUrlErrorNoBase},
    };
    for (const auto& c : cases) {
        auto url = parse_with(c.input, c.base);
        ASSERT_FALSE(url.has_value()) << c.input << " parsed to " << url->href();
        EXPECT_EQ(url.error().kind, ErrorKind::Parse) << c.input;
        if (!c.message.empty()) {
            EXPECT_EQ(url.error().message, c.message) << c.input;
        }
    }
}

TEST(Url, OriginSerialization) {
    const struct {
        std::string_view input;
        std::string_view origin;
    } cases[] = {
        {"HTTP://Velorin.LOCALHOST:80/x?y#z", "http://velorin.localhost"},
        {"https://user:pass@a.com:8443/", "https://a.com:8443"},
        {"ws://[::1]:81/", "ws://[::1]:81"},
        {"ftp://a/", "ftp://a"},
        {"file:///x", "null"},
        {"ipc://localhost/", "null"},
        {"velorin://localhost/", "null"},
        {"data:text/html,x", "null"},
        {"blob:https://a.com/uuid", "https://a.com"},
        {"blob:http://velorin.localhost:8080/uuid", "http://velorin.localhost:8080"},
        {"blob:file:///x", "null"},
        {"blob:ws://a/", "null"},
        {"blob:blob:https://a.com/", "null"},
        {"blob:nonsense", "null"},
    };
    for (const auto& c : cases) {
        auto url = parse_url(c.input);
        ASSERT_TRUE(url.has_value()) << c.input;
        EXPECT_EQ(url->origin_serialization(), c.origin) << c.input;
    }
}

TEST(Url, RecordHelpers) {
    EXPECT_EQ(Url::default_port("http"), 80);
    EXPECT_EQ(Url::default_port("ws"), 80);
    EXPECT_EQ(Url::default_port("https"), 443);
    EXPECT_EQ(Url::default_port("wss"), 443);
    EXPECT_EQ(Url::default_port("ftp"), 21);
    EXPECT_EQ(Url::default_port("file"), std::nullopt);
    EXPECT_EQ(Url::default_port("ipc"), std::nullopt);
    EXPECT_EQ(Url::default_port("HTTP"), std::nullopt);  // schemes are already lowercase

    auto url = parse_url("http://u:p@[::1]:8080/a?b#c");
    ASSERT_TRUE(url.has_value());
    EXPECT_TRUE(url->is_special());
    EXPECT_EQ(url->scheme, "http");
    EXPECT_EQ(url->username, "u");
    EXPECT_EQ(url->password, "p");
    EXPECT_EQ(url->host_with_port(), "[::1]:8080");
    EXPECT_EQ(url->query, "b");
    EXPECT_EQ(url->fragment, "c");
    EXPECT_FALSE(url->opaque_path);

    auto opaque = parse_url("mailto:x");
    ASSERT_TRUE(opaque.has_value());
    EXPECT_FALSE(opaque->is_special());
    EXPECT_TRUE(opaque->opaque_path);
    EXPECT_EQ(opaque->host_with_port(), "");
    EXPECT_EQ(opaque->query, std::nullopt);

    // An empty query or fragment is kept apart from an absent one.
    auto empty = parse_url("sc:x?#");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->query, "");
    EXPECT_EQ(empty->fragment, "");
    EXPECT_EQ(empty->href(), "sc:x?#");

    // A record built by hand serializes the same way as a parsed one.
    Url built;
    built.scheme = "sc";
    built.path = "//x";
    EXPECT_EQ(built.href(), "sc:/.//x");
}

}  // namespace
}  // namespace velorin::base
