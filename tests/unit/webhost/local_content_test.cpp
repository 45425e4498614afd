// The local content scheme from the engine's request to the engine's response, for both forms of
// the local origin, over asset tables of the tests' own.
#include "webhost/local_content.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "webhost/page_policy.h"
#include "webhost/scheme_claim.h"

namespace velorin::webhost {
namespace {

using ::testing::ElementsAre;

// The mixed content and \r\n line ends let the body comparisons show that the page is passed on
// byte for byte.
const std::string kPage =
    "<!doctype html>\r\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>Velorin</title>"
    "</head>\r\n<body><p>connecting</p></body></html>\r\n";

// An asset table that also remembers which keys were asked for.
class TableProvider final : public webhost::AssetProvider {
  public:
    explicit TableProvider(std::map<std::string, std::string> files,
                           std::map<std::string, std::vector<std::string>> hashes = {})
        : m_files(std::move(files)), m_hashes(std::move(hashes)) {}

    void setup() override {}
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
        // get is const, yet it records the lookup; that is why the mutex and the list are mutable.
        std::lock_guard lock(m_mutex);
        // Recorded before the search, so misses appear in the list as well as hits.
        m_lookups.emplace_back(key);
        auto it = m_files.find(std::string(key));
        if (it == m_files.end())
            return std::nullopt;
        return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
    }
    void iterate(const std::function<void(std::string_view, std::vector<std::uint8_t>)>& visit)
        const override {
        for (const auto& [key, text] : m_files)
            visit(key, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    std::vector<std::string> csp_hashes(std::string_view key) const override {
        // A key without hashes gives an empty list, so tests that do not care about them can omit
        // the second map.
        auto it = m_hashes.find(std::string(key));
        return it == m_hashes.end() ? std::vector<std::string>{} : it->second;
    }

    std::vector<std::string> lookups() const {
        // Returns a copy made under the lock, so the caller's list does not change with later
        // lookups.
        std::lock_guard lock(m_mutex);
        return m_lookups;
    }

  private:
    std::map<std::string, std::string> m_files;
    std::map<std::string, std::vector<std::string>> m_hashes;
    mutable std::mutex m_mutex;
    mutable std::vector<std::string> m_lookups;
};

std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

const SchemeAddressing kWindowsHttp{SchemeForm::HostSuffix, false};
const SchemeAddressing kWindowsHttps{SchemeForm::HostSuffix, true};
const SchemeAddressing kLinux{SchemeForm::SchemeHost, false};

// One request the whole way: claimed as the engine gives it, handled, and turned into what the
// engine is answered with.
EngineResponse serve(const webhost::AssetProvider& assets, SchemeAddressing addressing,
                     std::string address, std::string method = "GET",
                     std::vector<std::uint8_t> body = {}, LocalContentOptions options = {}) {
    // Both fields are overwritten from the addressing, so the origin the handler answers with
    // always matches the form in which the request is claimed, whatever the caller's options held.
    options.form = addressing.form;
    options.use_https = addressing.use_https;
    const LocalContentHandler handler(assets, std::move(options));
    const std::vector<std::string> schemes = {std::string(kLocalScheme)};
    // The result has two levels: it is empty when no scheme claims the address, and when one does,
    // its request may still hold an error instead of a request.
    auto claimed =
        claim_request({std::move(address), std::move(method), {{"Accept", "*/*"}}, std::move(body)},
                      schemes, addressing);
    // ADD_FAILURE records the failure without returning, so the code below must still cope with an
    // empty claim.
    if (!claimed)
        ADD_FAILURE() << "the local scheme did not claim the request";
    // The test for an empty claim comes first because claimed->request may not be touched without
    // one. A claimed but malformed request is answered as a bad request, with the claim's own
    // error.
    if (!claimed || !claimed->request)
        return bad_request_response(claimed ? claimed->request.error() : Error{});

    std::optional<EngineResponse> answer;
    // The callback writes to a local by reference and the local is read straight after the call,
    // so the handler has to answer before it returns.
    local_content_scheme(std::make_shared<LocalContentHandler>(handler))(
        *claimed->request,
        [&](HttpResponse response) { answer = to_engine_response(std::move(response)); });
    if (!answer)
        ADD_FAILURE() << "the handler did not answer";
    // An unanswered request yields a default response, so the caller's own checks fail instead of
    // reading an empty optional.
    return answer.value_or(EngineResponse{});
}

// The order matters, since tests compare the whole header block as text: the origin comes first,
// then the content type.
std::string page_headers(std::string_view origin, std::string_view type = "text/html") {
    return "Access-Control-Allow-Origin: " + std::string(origin) +
           "\nContent-Type: " + std::string(type) + "\n";
}

TEST(LocalContent, EveryAddressOfTheLocalOriginAnswersThePageInBothForms) {
    // The index page is the only asset, so each address below either names it or falls back to it.
    const TableProvider assets({{"/index.html", kPage}});
    struct Case {
        SchemeAddressing addressing;
        std::string address;
        std::string origin;
    };
    // The expected origin never carries a path or a trailing slash, whatever the address has. In
    // the last case %69 decodes to "i", so the address names index.html.
    const Case cases[] = {
        {kWindowsHttp, "http://velorin.localhost", "http://velorin.localhost"},
        {kWindowsHttp, "http://velorin.localhost/", "http://velorin.localhost"},
        {kWindowsHttp, "http://velorin.localhost/index.html", "http://velorin.localhost"},
        {kWindowsHttp, "http://velorin.localhost/missing/route?q=1#frag",
         "http://velorin.localhost"},
        // Sniffed as HTML before the extension is looked at.
        {kWindowsHttp, "http://velorin.localhost/style.css", "http://velorin.localhost"},
        {kWindowsHttps, "https://velorin.localhost/", "https://velorin.localhost"},
        {kWindowsHttps, "https://velorin.localhost/missing/route?q#f", "https://velorin.localhost"},
        {kLinux, "velorin://localhost", "velorin://localhost"},
        {kLinux, "velorin://localhost/", "velorin://localhost"},
        {kLinux, "velorin://localhost/missing/route?q=1#frag", "velorin://localhost"},
        {kLinux, "velorin://localhost/style.css", "velorin://localhost"},
        {kLinux, "velorin://localhost/%69ndex.html", "velorin://localhost"},
    };
    for (const Case& c : cases) {
        const EngineResponse r = serve(assets, c.addressing, c.address);
        EXPECT_EQ(r.status, 200) << c.address;
        EXPECT_EQ(r.reason, "OK") << c.address;
        EXPECT_EQ(r.header_block, page_headers(c.origin)) << c.address;
        EXPECT_EQ(text_of(r.body), kPage) << c.address;
    }
}

TEST(LocalContent, ResolvesPathsToKeysAndFallsBackInOrder) {
    struct Case {
        std::string address;
        std::vector<std::string> lookups;
    };
    // The order is the path itself, then with .html, then with /index.html, and last the root
    // page. An empty path goes straight to /index.html, so it takes one lookup. Backslashes count
    // as separators, while doubled and trailing slashes vanish: a\b//c/ is looked up as /a/b/c.
    const Case cases[] = {
        {"velorin://localhost", {"/index.html"}},
        {"velorin://localhost/", {"/index.html"}},
        {"velorin://localhost?x=1", {"/index.html"}},
        {"velorin://localhost/%69ndex.html", {"/index.html"}},
        {"velorin://localhost/a\\b//c/",
         {"/a/b/c", "/a/b/c.html", "/a/b/c/index.html", "/index.html"}},
        {"velorin://localhost/missing/route?q#f",
         {"/missing/route", "/missing/route.html", "/missing/route/index.html", "/index.html"}},
        // A parent step is only part of a key; the lookup is in the table, never on a disk.
        {"velorin://localhost/%2E%2E/secret",
         {"/../secret", "/../secret.html", "/../secret/index.html", "/index.html"}},
        // Invalid UTF-8 is replaced, not refused.
        {"velorin://localhost/%FF.png",
         {"/\xEF\xBF\xBD.png", "/\xEF\xBF\xBD.png.html", "/\xEF\xBF\xBD.png/index.html",
          "/index.html"}},
    };
    for (const Case& c : cases) {
        // A new table for each case, because the list of lookups keeps growing for as long as a
        // provider lives.
        const TableProvider assets({{"/index.html", kPage}});
        const EngineResponse r = serve(assets, kLinux, c.address);
        EXPECT_EQ(r.status, 200) << c.address;
        // The full list is compared, so an extra, missing or reordered lookup fails even though
        // the page is served either way.
        EXPECT_EQ(assets.lookups(), c.lookups) << c.address;
    }
}

TEST(LocalContent, TheFirstCandidateThatExistsWinsAndEachFallbackIsRecorded) {
    const TableProvider assets({{"/index.html", kPage},
                                {"/about.html", "<p>about</p>"},
                                {"/docs/index.html", "<p>docs</p>"},
                                {"/app.js", "console.log(1)"}});
    struct Case {
        std::string path;
        std::string body;
        std::vector<std::string> records;
    };
    // A direct hit records nothing; otherwise there is one message for each fallback tried,
    // including the one that succeeds. For /about that is a single message, for /nothing three.
    // The messages show the path without its outer slashes, so /docs/ appears as docs.
    const Case cases[] = {
        {"/app.js", "console.log(1)", {}},
        {"/about", "<p>about</p>", {"Asset `about` not found; fallback to about.html"}},
        {"/docs/",
         "<p>docs</p>",
         {"Asset `docs` not found; fallback to docs.html",
          "Asset `docs` not found; fallback to docs/index.html"}},
        {"/nothing",
         kPage,
         {"Asset `nothing` not found; fallback to nothing.html",
          "Asset `nothing` not found; fallback to nothing/index.html",
          "Asset `nothing` not found; fallback to index.html"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> records;
        LocalContentOptions options;
        // The callback gets a string view, so the text is copied into the list instead of being
        // kept as a view.
        options.debug = [&](std::string_view message) { records.emplace_back(message); };
        const EngineResponse r =
            serve(assets, kLinux, "velorin://localhost" + c.path, "GET", {}, options);
        EXPECT_EQ(text_of(r.body), c.body) << c.path;
        EXPECT_EQ(records, c.records) << c.path;
    }
}

TEST(LocalContent, MethodsAreNotDistinguished) {
    const TableProvider assets({{"/index.html", kPage}});
    for (SchemeAddressing addressing : {kWindowsHttp, kLinux}) {
        // The address has to be written in the form being tested, or the scheme would not claim
        // it.
        const std::string root = addressing.form == SchemeForm::HostSuffix
                                     ? "http://velorin.localhost/"
                                     : "velorin://localhost/";
        // "page" is not in the table, so the comparison covers the fallback as well as the answer
        // itself.
        const EngineResponse get = serve(assets, addressing, root + "page", "GET");
        for (const char* method : {"HEAD", "POST", "PUT", "DELETE", "OPTIONS"}) {
            // The two-byte request body must not affect the answer either.
            const EngineResponse other =
                serve(assets, addressing, root + "page", method, {'{', '}'});
            EXPECT_EQ(other.status, get.status) << method;
            EXPECT_EQ(other.header_block, get.header_block) << method;
            EXPECT_EQ(other.body, get.body) << method;  // HEAD too carries the full body
        }
    }
}

TEST(LocalContent, ATableWithoutTheIndexPageAnswersTheResolutionErrorWith500) {
    // Neither "/" nor "index.html" (without its slash) stands for the page: only "/index.html"
    // does.
    const TableProvider assets({{"/", kPage}, {"index.html", kPage}, {"/app.js", "x"}});
    struct Case {
        SchemeAddressing addressing;
        std::string address;
        std::string origin;
        std::string error;
    };
    // The error names the path that was asked for, not the last fallback tried: decoded, without
    // its leading slash, query or fragment. An empty path is reported as index.html.
    const Case cases[] = {
        {kLinux, "velorin://localhost/", "velorin://localhost", "asset not found: index.html"},
        {kLinux, "velorin://localhost/missing/route?q#f", "velorin://localhost",
         "asset not found: missing/route"},
        {kWindowsHttp, "http://velorin.localhost/%69ndex.html", "http://velorin.localhost",
         "asset not found: index.html"},
        {kWindowsHttps, "https://velorin.localhost", "https://velorin.localhost",
         "asset not found: index.html"},
    };
    for (const Case& c : cases) {
        const EngineResponse r = serve(assets, c.addressing, c.address);
        EXPECT_EQ(r.status, 500) << c.address;
        EXPECT_EQ(r.reason, "Internal Server Error") << c.address;
        // The error answer puts the content type before the origin, the reverse of a served page.
        // It still carries the origin header, so a page of that origin can read the error text.
        EXPECT_EQ(r.header_block,
                  "Content-Type: text/plain\nAccess-Control-Allow-Origin: " + c.origin + "\n")
            << c.address;
        EXPECT_EQ(text_of(r.body), c.error) << c.address;
    }
    // An asset that exists is still served, so the 500 answers come from the failed lookups and
    // not from the table as a whole.
    EXPECT_EQ(serve(assets, kLinux, "velorin://localhost/app.js").status, 200);
}

TEST(LocalContent, ConfiguredHeadersComeFirstAndUnsendableOnesAreDropped) {
    const TableProvider assets({{"/index.html", kPage}});
    manifest::HeaderConfig headers;
    headers.custom_header = "caf\xC3\xA9";  // not ASCII: left out of the answer
    headers.x_content_type_options = "nosniff";
    headers.access_control_allow_methods = "GET,\tPOST";
    headers.cross_origin_opener_policy = "same-origin";
    manifest::SecurityConfig security;
    security.headers = headers;
    // The security settings are turned into handler options here, while serve supplies the form
    // and the https flag again from the addressing.
    const EngineResponse r = serve(assets, kWindowsHttp, "http://velorin.localhost/", "GET", {},
                                   local_content_options(security, SchemeForm::HostSuffix, false));
    // The configured headers come out in an order of their own, not the order of assignment above:
    // X-Content-Type-Options was set before the other two but is written after them. The tab
    // inside a value is kept.
    EXPECT_EQ(r.header_block,
              "Access-Control-Allow-Methods: GET,\tPOST\n"
              "Cross-Origin-Opener-Policy: same-origin\n"
              "X-Content-Type-Options: nosniff\n" +
                  page_headers("http://velorin.localhost"));
    // Three configured headers plus the origin and the content type; the non-ASCII one is missing
    // from the list as well as from the block.
    EXPECT_EQ(r.headers.size(), 5u);
}

TEST(LocalContent, ChoosesTheContentTypeBySniffingThenByExtension) {
    // The length is given because the bytes contain zeros: built from the literal alone, the
    // string would end after the 8-byte signature.
    const std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
    struct Case {
        std::string bytes;
        std::string path;
        std::string type;
    };
    // Content that is recognised wins over the extension, so PNG bytes named logo.css are
    // image/png. Unrecognised text falls through to the extension, and an extension without a type
    // of its own, or none at all, gives text/html, as for notes.md and README. Empty content goes
    // by its extension too.
    const Case cases[] = {
        {kPage, "style.css", "text/html"},
        {kPage, "index.html", "text/html"},
        {png, "logo.css", "image/png"},
        // SVG paths are never sniffed.
        {svg, "icon.svg", "image/svg+xml"},
        {kPage, "icon.svg", "image/svg+xml"},
        // Text goes by its extension.
        {"a { }", "style.css", "text/css"},
        {"a { }", "style.less", "text/css"},
        {"a { }", "style.sass", "text/css"},
        {"a { }", "style.styl", "text/css"},
        {"a,b", "data.csv", "text/csv"},
        {"x", "favicon.ico", "image/vnd.microsoft.icon"},
        {"export {}", "main.js", "text/javascript"},
        {"export {}", "main.mjs", "text/javascript"},
        {"{}", "data.json", "application/json"},
        {"{}", "data.jsonld", "application/ld+json"},
        {"x", "clip.mp4", "video/mp4"},
        {"{\\rtf1}", "doc.rtf", "application/rtf"},
        {"x", "blob.bin", "application/octet-stream"},
        {"plain", "notes.txt", "text/plain"},
        {"plain", "notes.md", "text/html"},
        {"plain", "README", "text/html"},
        {"plain", "archive.tar.gz", "text/html"},
        {"", "empty.js", "text/javascript"},
        // Unknown binary content is sniffed as such, whatever the extension says.
        {std::string("\x01\x02\x03", 3), "module.js", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        // Built from the iterators, so zero bytes in a case are carried over as well.
        const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(content_type_for(bytes, c.path), c.type) << c.path << " " << c.bytes;
    }

    // Through the handler the requested path decides, not the key that answered.
    const TableProvider assets({{"/index.html", kPage}, {"/app.css", "a { }"}});
    EXPECT_THAT(serve(assets, kLinux, "velorin://localhost/app.css").header_block,
                ::testing::HasSubstr("Content-Type: text/css\n"));
    // /app does not match /app.css, because the fallbacks add .html or /index.html and no other
    // extension. It ends at the index page, which is sniffed as HTML.
    EXPECT_THAT(serve(assets, kLinux, "velorin://localhost/app").header_block,
                ::testing::HasSubstr("Content-Type: text/html\n"));
}

TEST(AssetKey, JoinsTheComponentsUnderOneRoot) {
    struct Case {
        std::string path;
        std::string key;
    };
    // Both kinds of slash separate components, and empty and "." components are dropped. ".." is
    // kept as plain text and never resolved, so a/../b does not become /b. Percent escapes are
    // left alone at this stage: %41 stays %41. An empty path gives "/", not the index page.
    const Case cases[] = {
        {"index.html", "/index.html"},
        {"a\\b", "/a/b"},
        {"a//b", "/a/b"},
        {"a/b/", "/a/b"},
        {"", "/"},
        {"/", "/"},
        {"../x", "/../x"},
        {"a/../b", "/a/../b"},
        {"./a/./b", "/a/b"},
        {"a\\\\b\\", "/a/b"},
        {"%41", "/%41"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(asset_key(c.path), c.key) << c.path;
}

TEST(RequestPath, CutsTheQueryAndFragmentAndTheOrigin) {
    struct Case {
        std::string address;
        std::string path;
    };
    const Case cases[] = {
        {"velorin://localhost", ""},
        {"velorin://localhost/", "/"},
        {"velorin://localhost/a/b?c=/d#e", "/a/b"},
        {"velorin://localhost/a#b?c", "/a"},
        {"velorin://localhost?x", ""},
        {"velorin://localhost#x", ""},
        {"velorin://other/a", ""},
        {"http://velorin.localhost/a", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(request_path(c.address), c.path) << c.address;
}

TEST(PagePolicy, IsOnlyProducedForPagesWhenAPolicyIsConfigured) {
    // Both assets have hashes, so the missing policy on the script below cannot be put down to
    // missing hashes.
    const TableProvider assets(
        {{"/index.html", kPage}, {"/app.js", "x"}},
        {{"/index.html", {"'sha256-page='"}}, {"/app.js", {"'sha256-js='"}}});
    const std::string policy = "default-src 'self'; script-src 'self'";
    LocalContentOptions options;
    options.csp = manifest::Csp{policy};

    const EngineResponse page = serve(assets, kLinux, "velorin://localhost/", "GET", {}, options);
    // script-src gains the page's hash at its end. The policy has no style-src, so one is added
    // that starts from the default-src sources; with the hash alone it would replace the default
    // and shut out the page's own style sheets.
    EXPECT_EQ(page.header_block,
              page_headers("velorin://localhost") +
                  "Content-Security-Policy: default-src 'self'; script-src 'self' 'sha256-page='; "
                  "style-src 'self' 'sha256-page='\n");
    EXPECT_EQ(text_of(page.body), kPage);  // the document itself is not touched

    const EngineResponse script =
        serve(assets, kLinux, "velorin://localhost/app.js", "GET", {}, options);
    // The same options produce no policy here, because the answer is a script and not a page.
    EXPECT_EQ(script.header_block, page_headers("velorin://localhost", "text/javascript"));

    // Without a policy, a page gets none, hashes or not.
    const EngineResponse plain = serve(assets, kLinux, "velorin://localhost/");
    EXPECT_EQ(plain.header_block, page_headers("velorin://localhost"));
}

TEST(PagePolicy, CompletesScriptAndStyleDirectivesWithThePageHashes) {
    using Directives = manifest::CspDirectives;
    struct Case {
        std::optional<manifest::Csp> csp;
        // Holds either a flag for all directives or a list naming those that must not receive
        // hashes.
        manifest::AssetCspOptOut opt_out;
        std::vector<std::string> hashes;
        std::optional<std::string> expected;
    };
    // With img-src alone nothing is added, because a new script-src or style-src would restrict
    // what the policy left open. Parsing lowercases directive names, drops empty parts and keeps
    // the first of two equal directives. Hashes are quoted when they are not already, and a
    // repeated one is added once. In the last case style-src starts from default-src 'none', which
    // is left out because 'none' has a meaning only when it stands alone.
    const Case cases[] = {
        {std::nullopt, false, {"'sha256-a='"}, std::nullopt},
        {manifest::Csp{"img-src *"}, false, {"sha256-a="}, "img-src *"},
        {manifest::Csp{"default-src 'self'"}, false, {}, "default-src 'self'"},
        {manifest::Csp{" Default-Src  'self' ;; SCRIPT-SRC 'self'; script-src *"},
         false,
         {"sha256-a="},
         "default-src 'self'; script-src 'self' 'sha256-a='; style-src 'self' 'sha256-a='"},
        // A hash would switch 'unsafe-inline' off.
        {manifest::Csp{"script-src 'self' 'unsafe-inline'; style-src 'self'"},
         false,
         {"'sha256-a='"},
         "script-src 'self' 'unsafe-inline'; style-src 'self' 'sha256-a='"},
        {manifest::Csp{"script-src 'self'; style-src 'self'"},
         true,
         {"'sha256-a='"},
         "script-src 'self'; style-src 'self'"},
        {manifest::Csp{"script-src 'self'; style-src 'self'"},
         std::vector<std::string>{"style-src"},
         {"'sha256-a='", "'sha256-a='"},
         "script-src 'self' 'sha256-a='; style-src 'self'"},
        {manifest::Csp{Directives{{"script-src", {"'self'", "https://cdn.example"}},
                                  {"default-src", {"'none'"}}}},
         false,
         {"'sha384-b='"},
         "default-src 'none'; script-src 'self' https://cdn.example 'sha384-b='; style-src "
         "'sha384-b='"},
    };
    // Comparing optionals also tells having no policy from having an empty one.
    for (const Case& c : cases)
        EXPECT_EQ(page_policy(c.csp, c.opt_out, c.hashes), c.expected);
}

}  // namespace
}  // namespace velorin::webhost
