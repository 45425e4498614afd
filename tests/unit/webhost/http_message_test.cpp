/*
 * Checks the step from a handler's response to the form an engine is given: the reason phrase for
 * the status, the header list joined into one text block, and the body. Header lookup by name is
 * tested alongside.
 */
#include "webhost/http_message.h"

#include <gtest/gtest.h>

namespace velorin::webhost {
namespace {

TEST(Responder, GivesTheStandardReasonPhraseOrOk) {
    struct Case {
        std::uint16_t status;
        std::string_view reason;
    };
    // Codes without a phrase of their own, such as 299, and numbers outside the HTTP range, such
    // as 0 and 65535, fall back to "OK".
    const Case cases[] = {
        {200, "OK"},
        {204, "No Content"},
        {304, "Not Modified"},
        {400, "Bad Request"},
        {404, "Not Found"},
        {413, "Content Too Large"},
        {418, "OK"},
        {422, "Unprocessable Content"},
        {500, "Internal Server Error"},
        {299, "OK"},
        {0, "OK"},
        {999, "OK"},
        {65535, "OK"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reason_phrase(c.status), c.reason) << c.status;
}

TEST(Responder, DropsHeadersWhoseValueIsNotVisibleAscii) {
    // The accented, delete and newline values are dropped, while tabs, spaces and empty values
    // stay. A newline would otherwise start a new line inside the header block.
    const HttpHeaders headers = {
        {"Content-Type", "text/html"},
        {"X-Accented", "caf\xC3\xA9"},
        {"X-Tab", "a\tb"},
        {"X-Space", " edges "},
        {"X-Delete", "a\x7F"},
        {"X-Newline", "a\nb"},
        {"X-Empty", ""},
        {"Access-Control-Allow-Origin", "velorin://localhost"},
    };
    EXPECT_EQ(header_block(headers),
              "Content-Type: text/html\nX-Tab: a\tb\nX-Space:  edges \nX-Empty: \n"
              "Access-Control-Allow-Origin: velorin://localhost\n");

    const EngineResponse out = to_engine_response({201, headers, {'x'}});
    EXPECT_EQ(out.status, 201);
    EXPECT_EQ(out.reason, "Created");
    EXPECT_EQ(out.header_block, header_block(headers));
    // Three of the eight headers are dropped from the list too, so X-Tab moves up to index 1.
    ASSERT_EQ(out.headers.size(), 5u);
    EXPECT_EQ(out.headers[1].name, "X-Tab");
    EXPECT_EQ(out.body, std::vector<std::uint8_t>{'x'});
}

TEST(Responder, FindsHeadersWithoutRegardToCase) {
    const HttpHeaders headers = {{"Content-Type", "text/css"}, {"content-type", "text/html"}};
    // When names repeat, the first one in the list wins.
    EXPECT_EQ(find_header(headers, "CONTENT-TYPE"), "text/css");
    EXPECT_EQ(find_header(headers, "Content-Length"), std::nullopt);
}

}  // namespace
}  // namespace velorin::webhost
