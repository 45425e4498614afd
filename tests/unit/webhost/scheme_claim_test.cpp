/*
 * Checks how a request caught by the engine is matched to a registered scheme, rewritten to that
 * scheme's own address and turned into a record or an error answer. claiming_scheme finds the
 * scheme by the address prefix, and internal_address replaces that prefix. claim_request returns
 * nothing for an unclaimed address, and otherwise the scheme name together with either the
 * finished request or an error. bad_request_response turns such an error into a 400 answer, while
 * unanswered_response supplies a fixed 500.
 */
#include "webhost/scheme_claim.h"

#include <gtest/gtest.h>

#include <vector>

namespace velorin::webhost {
namespace {

const SchemeAddressing kWindowsHttp{SchemeForm::HostSuffix, false};
const SchemeAddressing kWindowsHttps{SchemeForm::HostSuffix, true};
const SchemeAddressing kLinux{SchemeForm::SchemeHost, false};

TEST(SchemeClaim, ClaimsAddressesByTheEngineSidePrefixOfEachForm) {
    const std::vector<std::string> schemes = {"velorin", "ipc"};
    struct Case {
        std::string address;
        SchemeAddressing addressing;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"http://velorin.localhost/", kWindowsHttp, "velorin"},
        {"http://velorin.localhost", kWindowsHttp, "velorin"},
        {"http://ipc.localhost/plugin", kWindowsHttp, "ipc"},
        // Any host that begins with the name and a dot belongs to the scheme.
        {"http://velorin.example.com/x", kWindowsHttp, "velorin"},
        {"http://velorinx.localhost/", kWindowsHttp, std::nullopt},
        {"http://127.0.0.1:47831/", kWindowsHttp, std::nullopt},
        {"http://app.velorin.localhost/", kWindowsHttp, std::nullopt},
        // The filter is for one of http and https, never both.
        {"https://velorin.localhost/", kWindowsHttp, std::nullopt},
        {"https://velorin.localhost/", kWindowsHttps, "velorin"},
        {"http://velorin.localhost/", kWindowsHttps, std::nullopt},
        // The other engine names the scheme itself.
        {"velorin://localhost/", kLinux, "velorin"},
        {"ipc://localhost/cmd", kLinux, "ipc"},
        {"http://velorin.localhost/", kLinux, std::nullopt},
        {"velorin:localhost", kLinux, std::nullopt},
        {"https://example.com/", kLinux, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(claiming_scheme(c.address, schemes, c.addressing), c.expected) << c.address;
}

TEST(SchemeClaim, RewritesEveryOccurrenceOfTheEngineSidePrefix) {
    struct Case {
        std::string address;
        SchemeAddressing addressing;
        std::string expected;
    };
    const Case cases[] = {
        {"http://velorin.localhost/", kWindowsHttp, "velorin://localhost/"},
        {"http://velorin.localhost", kWindowsHttp, "velorin://localhost"},
        {"https://velorin.localhost/a/b?c=d#e", kWindowsHttps, "velorin://localhost/a/b?c=d#e"},
        {"http://velorin.localhost/a?next=http://velorin.localhost/b", kWindowsHttp,
         "velorin://localhost/a?next=velorin://localhost/b"},
        // Only the form of this web view is rewritten.
        {"http://velorin.localhost/a?next=https://velorin.localhost/b", kWindowsHttp,
         "velorin://localhost/a?next=https://velorin.localhost/b"},
        {"velorin://localhost/a?next=http://velorin.localhost/b", kLinux,
         "velorin://localhost/a?next=http://velorin.localhost/b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(internal_address(c.address, "velorin", c.addressing), c.expected) << c.address;
}

TEST(SchemeClaim, BuildsTheRecordWithMethodHeadersAndBody) {
    // The tab and the bytes above 0x7F in the header values are legal and must arrive unchanged,
    // in contrast to the line breaks and the NUL that the next test expects to be refused.
    EngineRequest request{
        "http://velorin.localhost/form",
        "POST",
        {{"Content-Type", "text/plain"}, {"X-Tab", "a\tb"}, {"X-Latin", "caf\xC3\xA9"}},
        {'h', 'i'}};
    const std::vector<std::string> schemes = {"velorin"};
    auto claimed = claim_request(request, schemes, kWindowsHttp);
    // There are two levels to unwrap: claimed says whether a scheme took the address, and
    // claimed->request whether the request could be built. Both checks are ASSERTs because the
    // lines after them dereference the results.
    ASSERT_TRUE(claimed);
    EXPECT_EQ(claimed->scheme, "velorin");
    ASSERT_TRUE(claimed->request) << claimed->request.error().message;
    EXPECT_EQ(claimed->request->method, "POST");
    EXPECT_EQ(claimed->request->uri, "velorin://localhost/form");
    EXPECT_EQ(claimed->request->headers, request.headers);
    EXPECT_EQ(claimed->request->body, request.body);

    // An unclaimed address leaves the outer result empty, which is different from a claimed
    // request that holds an error.
    request.address = "https://example.com/";
    EXPECT_FALSE(claim_request(request, schemes, kWindowsHttp));
}

TEST(SchemeClaim, AnUnreadableRequestIsAnsweredWithBadRequestAndTheErrorText) {
    struct Case {
        EngineRequest request;
        std::string error;
    };
    const Case cases[] = {
        {{"velorin://localhost/", "GE T", {}, {}}, "invalid HTTP method: GE T"},
        {{"velorin://localhost/", "", {}, {}}, "invalid HTTP method: "},
        {{"velorin://localhost/", "GET", {{"Bad Name", "x"}}, {}},
         "invalid HTTP header name: Bad Name"},
        {{"velorin://localhost/", "GET", {{"", "x"}}, {}}, "invalid HTTP header name: "},
        {{"velorin://localhost/", "GET", {{"X-Split", "a\r\nInjected: 1"}}, {}},
         "invalid HTTP header value for X-Split"},
        {{"velorin://localhost/", "GET", {{"X-Nul", std::string("a\0b", 3)}}, {}},
         "invalid HTTP header value for X-Nul"},
        {{"velorin://localhost/a b", "GET", {}, {}},
         "invalid request address: velorin://localhost/a b"},
        // What the request repeats never breaks the header block into lines of its own.
        {{"velorin://localhost/", "GET\r\nX-Injected: 1", {}, {}}, "invalid HTTP method: GET  X-Injected: 1"},
        {{"velorin://localhost/", "GET", {{"Bad\r\nX-Injected: 1\x7f", "x"}}, {}},
         "invalid HTTP header name: Bad  X-Injected: 1 "},
    };
    const std::vector<std::string> schemes = {"velorin"};
    for (const Case& c : cases) {
        auto claimed = claim_request(c.request, schemes, kLinux);
        // The claim must hold even for an unreadable request, since the scheme still has to answer
        // it.
        ASSERT_TRUE(claimed) << c.error;
        ASSERT_FALSE(claimed->request) << c.error;
        const EngineResponse answer = bad_request_response(claimed->request.error());
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.reason, "Bad Request");
        // The error text travels in header_block, while the list of headers and the body stay
        // empty.
        EXPECT_EQ(answer.header_block, c.error);
        EXPECT_TRUE(answer.headers.empty());
        EXPECT_TRUE(answer.body.empty());
    }
}

// Nothing in it lets a page read it: no CORS header, no body, nothing that looks like an answer
// of the bridge.
TEST(SchemeClaim, AnUnansweredRequestGetsAServerErrorWithoutHeaders) {
    // The function takes no argument, so nothing from the request can end up in this answer.
    const EngineResponse answer = unanswered_response();
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.reason, "Internal Server Error");
    EXPECT_TRUE(answer.header_block.empty());
    EXPECT_TRUE(answer.headers.empty());
    EXPECT_TRUE(answer.body.empty());
}

}  // namespace
}  // namespace velorin::webhost
