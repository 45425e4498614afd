// The message-channel receiver and its responder: reading messages, building the request, and
// answering by evaluated script, with the channel used only when the page allows it.
#include "bridge/message_channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "bridge/callback_channel.h"
#include "bridge/names.h"
#include "tests/unit/bridge/bridge_fixture.h"

namespace velorin::bridge {
namespace {

using nlohmann::json;
using testing::BridgeEnvironment;
using ::testing::HasSubstr;
using testing::kKey;
using testing::ScriptLog;
using ::testing::StartsWith;

const std::string G(kBridgeGlobal);

// A message with each member the parser asks for and no options, so a test can erase or overwrite
// one member and know the result comes from that change. The ids differ, 21 for success and 22 for
// failure, so a script shows which callback was run.
json message(std::string cmd = "plugin:test|call") {
    return json{{"cmd", cmd},
                {"callback", 21},
                {"error", 22},
                {"payload", {{"a", 1}}},
                {std::string(kInvokeKeyField), kKey}};
}

TEST(ChannelMessageParse, ReadsTheMembersAndDefaultsTheOptions) {
    json m = message();
    m["options"] = {{"headers", {{"X-A", "1"}}}, {"customProtocolIpcBlocked", true}, {"other", 5}};
    m["extra"] = "ignored";
    auto parsed = parse_channel_message(m.dump());
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->cmd, "plugin:test|call");
    EXPECT_EQ(parsed->callback, 21u);
    EXPECT_EQ(parsed->error, 22u);
    EXPECT_EQ(parsed->payload, (json{{"a", 1}}));
    EXPECT_EQ(parsed->invoke_key, kKey);
    EXPECT_EQ(parsed->headers, (std::map<std::string, std::string>{{"X-A", "1"}}));
    EXPECT_TRUE(parsed->custom_protocol_ipc_blocked);

    // json() is null. Options that are null or empty, or whose headers are null, count as not
    // given rather than as a type error; a message without the member at all is checked after the
    // loop.
    for (const json& options : {json(), json::object(), json{{"headers", nullptr}}}) {
        json n = message();
        n["options"] = options;
        auto p = parse_channel_message(n.dump());
        ASSERT_TRUE(p) << n.dump();
        EXPECT_TRUE(p->headers.empty());
        EXPECT_FALSE(p->custom_protocol_ipc_blocked);
    }
    auto absent = parse_channel_message(message().dump());
    ASSERT_TRUE(absent);
    EXPECT_TRUE(absent->headers.empty());
    EXPECT_FALSE(absent->custom_protocol_ipc_blocked);
}

TEST(ChannelMessageParse, RefusesMissingAndMistypedMembers) {
    // Only the names matter in this table. The nullptr fills the pair's second half and is not
    // sent: the loop erases the member, since a null payload is a valid value and would not count
    // as missing.
    const std::vector<std::pair<std::string, json>> cases = {
        {"cmd", nullptr},
        {"callback", nullptr},
        {"error", nullptr},
        {"payload", nullptr},
        {std::string(kInvokeKeyField), nullptr},
    };
    for (const auto& [name, unused] : cases) {
        json m = message();
        m.erase(name);
        auto p = parse_channel_message(m.dump());
        ASSERT_FALSE(p) << name;
        EXPECT_EQ(p.error().message, "missing field `" + name + "`");
    }
    // Pairs in a vector, not a map, since callback appears three times. An id must fit an unsigned
    // 32-bit integer: -1 is below the range, 4294967296 is 2^32 and so one above it, and 1.5 is
    // not whole. The error text is not compared here.
    const std::vector<std::pair<std::string, json>> mistyped = {
        {"cmd", 5},
        {"callback", -1},
        {"callback", 4294967296LL},
        {"callback", 1.5},
        {"error", "1"},
        {std::string(kInvokeKeyField), json::array()},
        {"options", "x"},
        {"options", {{"headers", {{"a", 1}}}}},
        {"options", {{"customProtocolIpcBlocked", "yes"}}},
    };
    for (const auto& [name, value] : mistyped) {
        json m = message();
        m[name] = value;
        EXPECT_FALSE(parse_channel_message(m.dump())) << name << " " << value.dump();
    }
    EXPECT_FALSE(parse_channel_message("[1]"));
    // The edges of what is accepted: 4294967295 is 2^32 - 1, the highest id, and 0 the lowest. A
    // null payload is present, and an empty key still parses, because the key is only compared
    // later, when the message is handled.
    EXPECT_TRUE(
        parse_channel_message(R"({"cmd":"c","callback":4294967295,"error":0,"payload":null,")" +
                              std::string(kInvokeKeyField) + R"(":""})"));
}

class MessageChannel : public ::testing::Test {
  protected:
    MessageChannel() {
        context.window_label = "main";
        context.webview_label = "main";
        // Reads the member at each call, so a test can make the web view disappear after the
        // context is built.
        context.webview_exists = [this] { return alive; };
        context.evaluate = page.evaluator();
        context.environment = bridge.env;
    }
    void post(const json& m, std::string_view from = "velorin://localhost/index.html") {
        handle_channel_message(m.dump(), from, context);
    }

    BridgeEnvironment bridge;
    ScriptLog page;
    ChannelDataQueue queue;
    bool alive = true;
    MessageChannelContext context{.queue = queue};
};

TEST_F(MessageChannel, TextThatDoesNotParseIsReportedInThePageConsole) {
    handle_channel_message("{not json", "velorin://localhost/", context);
    const std::string script = page.only();
    EXPECT_THAT(script, StartsWith("console.error(\"JSON error: "));
    EXPECT_THAT(script, HasSubstr("parse error"));
    EXPECT_THAT(script, ::testing::EndsWith("\")"));
    EXPECT_FALSE(bridge.module->last);

    // A second log keeps the first message's script out of this check. The message still carries
    // the error id 22, yet one that fails to parse is reported in the console and not through that
    // callback.
    ScriptLog other;
    context.evaluate = other.evaluator();
    json m = message();
    m.erase("cmd");
    post(m);
    EXPECT_EQ(other.only(), "console.error(\"JSON error: missing field `cmd`\")");
}

TEST_F(MessageChannel, MessagesForAWebviewThatIsGoneAreDropped) {
    alive = false;
    post(message());
    // Broken text gives no console line either, as there is no page left to report it to.
    handle_channel_message("{not json", "velorin://localhost/", context);
    EXPECT_TRUE(page.scripts().empty());
    EXPECT_FALSE(bridge.module->last);
}

TEST_F(MessageChannel, TheRequestComesFromTheMessageAndThePostingDocument) {
    json m = message();
    m["options"] = {{"headers", {{"X-A", "1"}}}};
    post(m, "velorin://localhost/page?q=1");
    ASSERT_TRUE(bridge.module->last);
    const InvokeRequest& r = *bridge.module->last;
    EXPECT_EQ(r.command, "plugin:test|call");
    EXPECT_EQ(r.callback, 21u);
    EXPECT_EQ(r.error, 22u);
    EXPECT_EQ(r.url_text, "velorin://localhost/page?q=1");
    EXPECT_EQ(r.url.path, "/page");
    EXPECT_EQ(r.body, InvokeBody(json{{"a", 1}}));
    EXPECT_EQ(r.headers.at("X-A"), "1");
    EXPECT_EQ(r.invoke_key, kKey);
    EXPECT_EQ(page.only(), G + ".runCallback(21, null)");
}

TEST_F(MessageChannel, RefusalsRunTheErrorCallbackAndAWrongKeyGetsNothing) {
    post(message("plugin:nope|x"));
    EXPECT_EQ(page.only(), G + ".runCallback(22, \"plugin nope not found\")");

    ScriptLog other;
    context.evaluate = other.evaluator();
    json m = message();
    m[std::string(kInvokeKeyField)] = "wrong";
    ::testing::internal::CaptureStderr();
    // The page is told nothing: not even error callback 22 runs. What is written to stderr is
    // captured and dropped, to keep it out of the test's output.
    post(m);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(other.scripts().empty());
}

// The responder on its own: which answer becomes which script.
struct ResponderCase {
    const char* what;
    // Matters to the choice of route: the fetch command's own answers must go inline, or the page
    // would have to fetch the answer to its fetch.
    std::string command;
    bool blocked;
    InvokeResponse response;
    std::string script;  // expected; "<fetch>" for a fetch-then-call of callback 21
};

TEST(MessageChannelResponderTest, AnswersByEvaluationOrThroughTheChannel) {
    // One array padded with spaces to 8203 characters. JSON permits the padding, and the inline
    // cases show that the text goes into the script unchanged.
    const std::string big_json = "[" + std::string(8200, ' ') + "1]";
    // At 9002 characters this is longer than big_json, yet it is expected inline, so length alone
    // does not decide whether JSON is queued.
    const std::string big_string = "\"" + std::string(9000, 'x') + "\"";
    const std::vector<std::uint8_t> small_bytes = {1, 2, 255};
    const std::vector<std::uint8_t> big_bytes(2000, 7);
    const std::string fetch(kFetchChannelDataCommand);
    // Bytes have two inline forms. Normally the script builds an ArrayBuffer through Uint8Array;
    // when the channel is blocked, or the answer is to the fetch command, it passes a plain array
    // of numbers.
    const std::vector<ResponderCase> cases = {
        {"failure", "c", false, refusal("no"), G + ".runCallback(22, \"no\")"},
        {"failure object", "c", false, invoke_response::Failure{json{{"k", 1}}},
         G + ".runCallback(22, {\"k\":1})"},
        {"small json", "c", false, invoke_response::Json{"{\"a\":1}"},
         G + ".runCallback(21, {\"a\":1})"},
        {"scalar json", "c", false, invoke_response::Json{"42"}, G + ".runCallback(21, 42)"},
        {"large string is never queued", "c", false, invoke_response::Json{big_string},
         G + ".runCallback(21, " + big_string + ")"},
        {"large json is queued", "c", false, invoke_response::Json{big_json}, "<fetch>"},
        {"large json, channel blocked", "c", true, invoke_response::Json{big_json},
         G + ".runCallback(21, " + big_json + ")"},
        {"large json answering the fetch itself", fetch, false, invoke_response::Json{big_json},
         G + ".runCallback(21, " + big_json + ")"},
        {"small bytes", "c", false, invoke_response::Bytes{small_bytes},
         G + ".runCallback(21, new Uint8Array([1,2,255]).buffer)"},
        {"small bytes, channel blocked", "c", true, invoke_response::Bytes{small_bytes},
         G + ".runCallback(21, [1,2,255])"},
        {"bytes answering the fetch", fetch, false, invoke_response::Bytes{small_bytes},
         G + ".runCallback(21, [1,2,255])"},
        {"large bytes are queued", "c", false, invoke_response::Bytes{big_bytes}, "<fetch>"},
        {"large bytes, channel blocked", "c", true, invoke_response::Bytes{big_bytes},
         G + ".runCallback(21, " + bytes_json_array(big_bytes) + ")"},
    };
    for (const ResponderCase& c : cases) {
        ScriptLog page;
        ChannelDataQueue queue;
        MessageChannelResponder responder(page.evaluator(), c.command, 21, 22, c.blocked, queue);
        responder.respond(c.response);
        const std::string script = page.only();
        if (c.script == "<fetch>") {
            // The id is drawn while responding, so it cannot stand in the table. Drawing one more
            // and subtracting 1 gives it back, as long as ids go up by one and nothing else draws
            // in between.
            EXPECT_EQ(queue.size(), 1u) << c.what;
            // The queued body's id is the one the script fetches; a failed fetch reaches the
            // call's error callback.
            EXPECT_EQ(script, fetch_then_call_script(21, next_channel_data_id() - 1, std::nullopt, 22))
                << c.what;
        } else {
            EXPECT_EQ(queue.size(), 0u) << c.what;
            EXPECT_EQ(script, c.script) << c.what;
        }
    }
}

TEST(MessageChannelResponderTest, AValueThatCannotBeWrittenAsScriptRunsTheErrorCallbackWithWhy) {
    ScriptLog page;
    ChannelDataQueue queue;
    MessageChannelResponder responder(page.evaluator(), "c", 21, 22, false, queue);
    // The byte 0xff is not valid UTF-8, and nlohmann::json throws when asked to write such a
    // string. The responder turns that into a run of the error callback with the reason, so the
    // page's call still ends.
    responder.respond(invoke_response::Failure{json("bad \xff byte")});
    EXPECT_THAT(page.only(), StartsWith(G + ".runCallback(22, \"invalid UTF-8 byte"));
}

TEST(MessageChannelResponderTest, CallableFromAnotherThread) {
    ScriptLog page;
    ChannelDataQueue queue;
    auto responder =
        std::make_unique<MessageChannelResponder>(page.evaluator(), "c", 21, 22, false, queue);
    // Joining before the log is read means the script has already been recorded.
    std::thread([r = std::move(responder)] {
        r->respond(invoke_response::Json{"\"done\""});
    }).join();
    EXPECT_EQ(page.only(), G + ".runCallback(21, \"done\")");
}

}  // namespace
}  // namespace velorin::bridge
