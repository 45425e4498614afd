// The ipc scheme receiver: what every answer carries, the decoding order and its failure texts,
// bodies by content type, and how invoke responses become HTTP responses.
#include "bridge/ipc_scheme.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "base/percent_encoding.h"
#include "base/url.h"
#include "bridge/names.h"
#include "tests/unit/bridge/bridge_fixture.h"

namespace velorin::bridge {
namespace {

using testing::BridgeEnvironment;
using testing::kKey;
using webhost::HttpRequest;
using webhost::HttpResponse;

// Sends hand-made HTTP requests to the ipc receiver and checks both the HTTP answer and what
// reached the test module. Most tests start from good_request, change one part of it and send it
// through the fixture, whose context leads to the bridge environment. The module is the other end
// of the path: `last` holds the request that reached it, `answer` is what it replies, and `kept`
// holds a call to be answered later. An empty `last` is therefore the proof that a request was
// stopped on the way. The decoder is also called directly where only the command name matters.
std::string header(const HttpResponse& r, std::string_view name) {
    auto v = webhost::find_header(r.headers, name);
    return v ? std::string(*v) : "<none>";
}

// Building the string from a range keeps zero bytes, which the answer with the bytes 0, 1 and 255
// relies on.
std::string body_text(const HttpResponse& r) {
    return std::string(r.body.begin(), r.body.end());
}

// A request the decoder accepts, for the test module's `call`.
HttpRequest good_request() {
    HttpRequest r;
    r.method = "POST";
    // The path is the percent-encoded form of `plugin:test|call`.
    r.uri = "ipc://localhost/plugin%3Atest%7Ccall";
    // The callback ids 11 and 12 differ so that a mix-up of the two would be noticed.
    r.headers = {{"Content-Type", "application/json"},
                 {std::string(kInvokeKeyHeader), kKey},
                 {"Origin", "velorin://localhost"},
                 {std::string(kCallbackHeader), "11"},
                 {std::string(kErrorHeader), "12"}};
    const std::string body = R"({"a":1})";
    r.body.assign(body.begin(), body.end());
    return r;
}

// Removes every header of that name and then appends the new value, so no duplicate remains. No
// value only removes the header, while an empty string sets an empty one. Names are compared
// exactly here, so callers spell them as good_request does.
void set_header(HttpRequest& r, std::string_view name, std::optional<std::string> value) {
    std::erase_if(r.headers, [&](const webhost::HttpHeader& h) { return h.name == name; });
    if (value)
        r.headers.push_back({std::string(name), std::move(*value)});
}

class IpcScheme : public ::testing::Test {
  protected:
    IpcScheme() {
        context.window_label = "main";
        context.webview_label = "main";
        // Reads the flag at the time of the call, so a test can change webview_alive after the
        // fixture is built.
        context.webview_exists = [this] { return webview_alive; };
        context.environment = bridge.env;
    }

    // The answers given to one request (none, for a request that is dropped).
    std::vector<HttpResponse> send(HttpRequest request) {
        // The callback writes into this local vector, so this helper suits only requests that are
        // answered before handle_ipc_request returns. The test with a later answer passes a
        // callback of its own.
        std::vector<HttpResponse> out;
        handle_ipc_request(
            std::move(request), [&](HttpResponse r) { out.push_back(std::move(r)); }, context);
        return out;
    }
    // If there is no answer, the failure is recorded and a response with status 0 is returned, so
    // the test's other checks fail without reading from an empty vector.
    HttpResponse send_one(HttpRequest request) {
        auto out = send(std::move(request));
        EXPECT_EQ(out.size(), 1u);
        return out.empty() ? HttpResponse{0, {}, {}} : out[0];
    }

    // Declared before the context, so it is destroyed after the context that refers to its
    // environment.
    BridgeEnvironment bridge;
    bool webview_alive = true;
    IpcSchemeContext context;
};

// Error answers need these headers too. A browser hides most response headers from a script of
// another origin unless they are exposed, so without the second one the page could not read the
// status header.
void expect_cors(const HttpResponse& r) {
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(header(r, "Access-Control-Expose-Headers"), kResponseStatusHeader);
}

TEST_F(IpcScheme, OptionsIsAnsweredAtOnceWithAllowedHeaders) {
    // Like a browser's preflight, this request has no invoke key, origin or callback ids. The 200
    // shows that none of them is asked for.
    HttpRequest r;
    r.method = "OPTIONS";
    r.uri = "ipc://localhost/plugin%3Atest%7Ccall";
    webview_alive = false;  // answered before the web view is looked up
    const HttpResponse a = send_one(r);
    EXPECT_EQ(a.status, 200);
    EXPECT_TRUE(a.body.empty());
    EXPECT_EQ(header(a, "Access-Control-Allow-Headers"), "*");
    expect_cors(a);
    EXPECT_FALSE(bridge.module->last);
}

TEST_F(IpcScheme, MethodsOtherThanPostAndOptionsAre405) {
    // HTTP methods are case-sensitive, so `post` is refused like any other method.
    for (const char* method : {"GET", "PUT", "post", "HEAD"}) {
        HttpRequest r = good_request();
        r.method = method;
        const HttpResponse a = send_one(r);
        EXPECT_EQ(a.status, 405) << method;
        EXPECT_EQ(header(a, "Content-Type"), "text/plain");
        EXPECT_EQ(body_text(a), "only POST and OPTIONS are allowed");
        expect_cors(a);
    }
    EXPECT_FALSE(bridge.module->last);
}

TEST_F(IpcScheme, PostForAWebviewThatIsGoneIs500) {
    // The request itself is good, so the missing web view is the sole reason for the failure.
    webview_alive = false;
    const HttpResponse a = send_one(good_request());
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(body_text(a), "failed to acquire webview reference");
    EXPECT_EQ(header(a, "Content-Type"), "text/plain");
    expect_cors(a);
}

// One way to spoil a good request. `change` is applied to a fresh good_request, so the cases do
// not affect each other.
struct FailureCase {
    const char* what;
    std::function<void(HttpRequest&)> change;
    std::string text;
};

TEST_F(IpcScheme, DecodingFailuresAre500WithTheirTextInOrder) {
    const std::string key(kInvokeKeyHeader), cb(kCallbackHeader), err(kErrorHeader);
    // The inner lambda copies the name because it is called long after this factory and its
    // parameter are gone.
    auto without = [](std::string name) {
        return [name](HttpRequest& r) { set_header(r, name, {}); };
    };
    auto with = [](std::string name, std::string v) {
        return [name, v](HttpRequest& r) { set_header(r, name, v); };
    };
    // The rows follow the order of the decoder's steps. `null` is what browsers send as the origin
    // of a page without one; it is text but no URL. 4294967296 is one more than the largest 32-bit
    // id. A byte outside ASCII makes a value "not a string", which is reported before its format
    // is looked at.
    const std::vector<FailureCase> cases = {
        {"content type not a media type", with("Content-Type", "json"), "unknown content type"},
        {"content type with a bad parameter", with("Content-Type", "application/json; charset"),
         "unknown content type"},
        {"content type with non-ASCII", with("Content-Type", "application/j\xc3\xa9son"),
         "unknown content type"},
        {"no invoke key", without(key), "missing " + key + " header"},
        {"invoke key not text", with(key, "k\xc3\xa9y"), key + " header value must be a string"},
        {"no origin", without("Origin"), "missing Origin header"},
        {"origin not text", with("Origin", "https://\xc3\xa9.example"),
         "Origin header value must be a string"},
        {"origin not a URL", with("Origin", "null"), "Origin header is not a valid URL"},
        {"no callback id", without(cb), "missing " + cb + " header"},
        {"callback id not text", with(cb, "1\x80"), cb + " header value must be a string"},
        {"callback id with a letter", with(cb, "12a"),
         cb + " header value must be a numeric string"},
        {"callback id negative", with(cb, "-1"), cb + " header value must be a numeric string"},
        {"callback id beyond 32 bits", with(cb, "4294967296"),
         cb + " header value must be a numeric string"},
        {"callback id empty", with(cb, ""), cb + " header value must be a numeric string"},
        {"no error id", without(err), "missing " + err + " header"},
        {"error id not text", with(err, "\xff"), err + " header value must be a string"},
        {"error id not a number", with(err, "x"), err + " header value must be a numeric string"},
        {"text body", with("Content-Type", "text/plain"),
         "content type text/plain is not implemented"},
        {"form body", with("Content-Type", "Application/X-WWW-Form-Urlencoded; charset=utf-8"),
         "content type application/x-www-form-urlencoded is not implemented"},
        // Earlier steps win: a missing key is reported before a missing origin, and so on.
        {"key and origin missing",
         [&](HttpRequest& r) {
             set_header(r, key, {});
             set_header(r, "Origin", {});
         },
         "missing " + key + " header"},
        {"callback and error bad",
         [&](HttpRequest& r) {
             // Each of the two values would fail alone, so the text shows which one is read first.
             set_header(r, cb, "x");
             set_header(r, err, "y");
         },
         cb + " header value must be a numeric string"},
        {"text body and no callback",
         [&](HttpRequest& r) {
             // A well-formed but unsupported content type is refused only when the body's turn
             // comes, after the ids. That is why the missing callback wins here, although a
             // malformed content type is the first thing reported.
             set_header(r, "Content-Type", "text/plain");
             set_header(r, cb, {});
         },
         "missing " + cb + " header"},
    };
    for (const FailureCase& c : cases) {
        HttpRequest r = good_request();
        c.change(r);
        const HttpResponse a = send_one(r);
        EXPECT_EQ(a.status, 500) << c.what;
        EXPECT_EQ(header(a, "Content-Type"), "text/plain") << c.what;
        EXPECT_EQ(body_text(a), c.text) << c.what;
        expect_cors(a);
    }
    // `last` is never reset in the loop, so one check after it covers all the cases.
    EXPECT_FALSE(bridge.module->last) << "no failing request may reach a command";
}

TEST_F(IpcScheme, JsonThatDoesNotParseFailsWithTheParserText) {
    HttpRequest r = good_request();
    // An object key must start with a quote, so the parser stops at the x.
    r.body = {'{', 'x'};
    const HttpResponse a = send_one(r);
    EXPECT_EQ(a.status, 500);
    EXPECT_THAT(body_text(a), ::testing::HasSubstr("parse error"));
    // The library starts its messages with a tag that contains `json.exception`; the page gets the
    // text without it.
    EXPECT_THAT(body_text(a), ::testing::Not(::testing::HasSubstr("json.exception")));
}

// The parser quotes what it read last; before a bad literal that is every blank before it.
TEST_F(IpcScheme, TheParserTextQuotesOnlyTheEndOfWhatItRead) {
    struct Case {
        std::string body;
        std::string text;
    };
    // 1 << 20 is 1048576 blanks, so an x directly after them stands in column 1048577.
    const std::string blanks(1 << 20, ' ');
    // The quoted end is at most 40 bytes long, and "..." marks a cut: 39 blanks and the x. In the
    // last case 40 bytes would begin at 0xA9, the second byte of the two-byte character, so the
    // cut moves on by one and leaves 38 letters and 0xFF. The first case is short enough to stay
    // uncut.
    const Case cases[] = {
        {"{\"a\":tru}", "parse error at line 1, column 9: syntax error while parsing value - "
                        "invalid literal; last read: '\"a\":tru}'"},
        {blanks + "x", "parse error at line 1, column 1048577: syntax error while parsing value - "
                       "invalid literal; last read: '..." + std::string(39, ' ') + "x'"},
        // The parser's own ending stays; an ending written inside the quoted text is just text.
        {"{\"a\"" + blanks + "x", "parse error at line 1, column 1048581: syntax error while "
                               "parsing object separator - invalid literal; last read: '..." +
                               std::string(39, ' ') + "x'; expected ':'"},
        {"\"'; expected ':'" + blanks, "parse error at line 1, column 1048593: syntax error while "
                                      "parsing value - invalid string: missing closing quote; "
                                      "last read: '..." + std::string(40, ' ') + "'"},
        // Cut after a whole UTF-8 sequence, never inside one.
        {"\"" + blanks + "\xc3\xa9" + std::string(38, 'a') + "\xff\"",
         "parse error at line 1, column 1048618: syntax error while parsing value - invalid "
         "string: ill-formed UTF-8 byte; last read: '..." + std::string(38, 'a') + "\xff'"},
    };
    for (const Case& c : cases) {
        HttpRequest r = good_request();
        r.body.assign(c.body.begin(), c.body.end());
        const HttpResponse a = send_one(r);
        EXPECT_EQ(a.status, 500);
        // Shows just the start of the body, since most of these are over a megabyte long.
        EXPECT_EQ(body_text(a), c.text) << c.body.substr(0, 20);
    }
}

TEST_F(IpcScheme, BodiesByContentType) {
    struct Case {
        std::optional<std::string> content_type;
        std::string body;
        InvokeBody expected;
    };
    // Without a content type the body is taken as raw bytes. An empty JSON body becomes an empty
    // object instead of a parse error, while the text `null` stays null. The media type is matched
    // without regard to case and its parameters are skipped, including a quoted value with a
    // semicolon in it.
    const std::vector<Case> cases = {
        {std::nullopt, "", std::vector<std::uint8_t>{}},
        {std::nullopt, "ab", std::vector<std::uint8_t>{'a', 'b'}},
        {"application/octet-stream", "\x01\xff", std::vector<std::uint8_t>{1, 0xff}},
        {"application/json", "", nlohmann::json::object()},
        {"application/json", "[1,\"x\"]", nlohmann::json::array({1, "x"})},
        {"application/json; charset=UTF-8", "null", nlohmann::json()},
        {"APPLICATION/JSON ; q=\"a;b\"", "2", nlohmann::json(2)},
    };
    for (const Case& c : cases) {
        HttpRequest r = good_request();
        set_header(r, "Content-Type", c.content_type);
        r.body.assign(c.body.begin(), c.body.end());
        // Without this reset, a case that reached no command could be compared with the request of
        // the case before it.
        bridge.module->last.reset();
        const HttpResponse a = send_one(r);
        EXPECT_EQ(a.status, 200) << body_text(a);
        ASSERT_TRUE(bridge.module->last) << c.body;
        EXPECT_EQ(bridge.module->last->body, c.expected)
            << c.content_type.value_or("<none>") << " " << c.body;
    }
}

TEST_F(IpcScheme, TheRequestCarriesCommandIdsOriginKeyAndHeaders) {
    HttpRequest r = good_request();
    // The query and the fragment are not part of the path, so they must not show up in the
    // command.
    r.uri = "ipc://localhost/plugin%3Atest%7Ccall?ignored=1#frag";
    // A header sent twice arrives as one entry, its values joined by a comma in the order they
    // were sent.
    r.headers.push_back({"X-Extra", "one"});
    r.headers.push_back({"X-Extra", "two"});
    send_one(r);
    ASSERT_TRUE(bridge.module->last);
    const InvokeRequest& got = *bridge.module->last;
    EXPECT_EQ(got.command, "plugin:test|call");
    EXPECT_EQ(got.callback, 11u);
    EXPECT_EQ(got.error, 12u);
    // The request's URL is that of the calling page, taken from the Origin header, and not the ipc
    // address.
    EXPECT_EQ(got.url_text, "velorin://localhost");
    EXPECT_EQ(got.url.scheme, "velorin");
    EXPECT_EQ(got.invoke_key, kKey);
    EXPECT_EQ(got.headers.at("X-Extra"), "one, two");
    EXPECT_EQ(got.headers.at("Origin"), "velorin://localhost");
}

TEST(IpcDecode, CommandIsThePathPercentDecodedWithInvalidUtf8Replaced) {
    // 0xFF cannot occur in UTF-8 and becomes U+FFFD, the bytes EF BF BD. The expected text is
    // split there because the b of "byte" would otherwise be read as another hex digit of the
    // escape. %2F is decoded after the path was taken, so it gives a plain slash in the command.
    const std::pair<const char*, const char*> cases[] = {
        {"ipc://localhost/plugin%3Awindow%7Ctitle", "plugin:window|title"},
        {"ipc://localhost/plugin:window|title", "plugin:window|title"},
        {"ipc://localhost/my%20command", "my command"},
        {"ipc://localhost/bad%FFbyte",
         "bad\xEF\xBF\xBD"
         "byte"},
        {"ipc://localhost/%C3%A9", "\xC3\xA9"},
        {"ipc://localhost/", ""},
        {"ipc://localhost/a%2Fb", "a/b"},
    };
    for (const auto& [uri, command] : cases) {
        HttpRequest r = good_request();
        r.uri = uri;
        // Calls the decoder alone, so these commands need not exist.
        auto decoded = decode_ipc_request(r);
        ASSERT_TRUE(decoded) << uri;
        EXPECT_EQ(decoded->command, command) << uri;
    }
}

// The command comes from the path as the URL parser gives it, whether or not the address is
// simple enough to be read without parsing it.
TEST(IpcDecode, CommandAgreesWithTheParsedPath) {
    // The expected command is not written out but computed from parse_url. The addresses hold what
    // a parser changes or splits off: dot segments (also as %2e), a backslash, a tab, a port, user
    // info, upper case and a broken escape. By the URL standard `/a/../plugin%3Ax` becomes
    // `/plugin%3Ax`, so the command must be `plugin:x`.
    const char* uris[] = {
        "ipc://localhost/plugin%3Awindow%7Ctitle", "http://ipc.localhost/plugin%3Awindow%7Ctitle",
        "ipc://localhost:8080/cmd",                "ipc://localhost/a/../plugin%3Ax",
        "ipc://localhost/./x",                     "ipc://localhost/%2e%2e/x",
        "ipc://localhost/a/%2E/b",                 "http://ipc.localhost/a\\b",
        "ipc://localhost/a b",                     "ipc://localhost/a\tb",
        "ipc://localhost/\xC3\xA9",                 "IPC://LOCALHOST/X",
        "ipc://user@localhost/x",                  "ipc://localhost/x?y#z",
        "ipc://localhost/{x}<y>\"`",              "ipc://localhost/%zz",
    };
    for (const char* uri : uris) {
        auto parsed = base::parse_url(uri);
        ASSERT_TRUE(parsed) << uri;
        // A view into `parsed`, which lives until the end of this round. One leading slash is
        // dropped because a command's name does not include it.
        std::string_view path = parsed->path;
        if (path.starts_with('/'))
            path.remove_prefix(1);
        HttpRequest r = good_request();
        r.uri = uri;
        auto decoded = decode_ipc_request(r);
        ASSERT_TRUE(decoded) << uri;
        EXPECT_EQ(decoded->command, base::percent_decode_utf8_lossy(path)) << uri;
    }
}

TEST_F(IpcScheme, AnswersAreAlways200WithTheStatusHeader) {
    struct Case {
        InvokeResponse response;
        std::string status, type, body;
    };
    // The HTTP status says only that the request was handled; success or error is in the status
    // header. A refusal is a JSON string, so its body has quotes. The text with the zero byte
    // needs an explicit length, as it would otherwise end at once.
    const std::vector<Case> cases = {
        {invoke_response::Json{R"({"x":1})"}, "ok", "application/json", R"({"x":1})"},
        {invoke_response::Bytes{{0, 1, 255}}, "ok", "application/octet-stream",
         std::string("\x00\x01\xff", 3)},
        {refusal("Command x not allowed by ACL"), "error", "application/json",
         "\"Command x not allowed by ACL\""},
        {invoke_response::Failure{nlohmann::json{{"code", 3}}}, "error", "application/json",
         R"({"code":3})"},
    };
    for (const Case& c : cases) {
        bridge.module->answer = c.response;
        const HttpResponse a = send_one(good_request());
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(header(a, kResponseStatusHeader), c.status);
        EXPECT_EQ(header(a, "Content-Type"), c.type);
        EXPECT_EQ(body_text(a), c.body);
        expect_cors(a);
    }
}

TEST_F(IpcScheme, RefusalsOfTheDecisionComeBackAsErrorAnswers) {
    HttpRequest r = good_request();
    // Decodes to `plugin:nope|x`, a well-formed command for a plugin that is not there. The
    // request passes the decoder, so the refusal is a 200 with an error status and not a 500.
    r.uri = "ipc://localhost/plugin%3Anope%7Cx";
    const HttpResponse a = send_one(r);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(header(a, kResponseStatusHeader), "error");
    EXPECT_EQ(body_text(a), "\"plugin nope not found\"");
}

TEST_F(IpcScheme, AWrongInvokeKeyGetsNoAnswer) {
    HttpRequest r = good_request();
    // The key is well formed but wrong, so unlike a missing key it is not a decoding failure.
    set_header(r, kInvokeKeyHeader, "wrong-key-wrong-key-");
    ::testing::internal::CaptureStderr();
    // Not even an error goes back to the sender.
    EXPECT_TRUE(send(r).empty());
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(bridge.module->last);
}

TEST_F(IpcScheme, ACommandMayAnswerLaterFromAnotherThread) {
    HttpRequest r = good_request();
    r.uri = "ipc://localhost/plugin%3Atest%7Clater";
    // The callback runs on the worker thread, so the mutex guards what it writes.
    std::mutex m;
    std::vector<HttpResponse> answers;
    std::thread::id answered_on;
    handle_ipc_request(
        r,
        [&](HttpResponse a) {
            std::lock_guard lock(m);
            answers.push_back(std::move(a));
            answered_on = std::this_thread::get_id();
        },
        context);
    // The receiver has returned, yet nothing was sent: the call now lies in `kept` and waits for
    // its answer.
    EXPECT_TRUE(answers.empty());
    ASSERT_TRUE(bridge.module->kept);
    // The call is moved into the thread, which then owns it. The lambda is mutable because its
    // captures would otherwise be const.
    std::thread worker([call = std::move(*bridge.module->kept)]() mutable {
        call.resolve(invoke_response::Json{"42"});
        call.resolve(invoke_response::Json{"43"});  // a second answer goes nowhere
    });
    // Taken before the join, because a joined thread no longer has an id to compare with.
    const auto worker_id = worker.get_id();
    // After the join the worker's writes are visible here, so the checks below read the answers
    // without the lock.
    worker.join();
    // Of the two resolves only the first counts, so the body is 42.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answered_on, worker_id);
    EXPECT_EQ(body_text(answers[0]), "42");
    EXPECT_EQ(header(answers[0], kResponseStatusHeader), "ok");
}

}  // namespace
}  // namespace velorin::bridge
