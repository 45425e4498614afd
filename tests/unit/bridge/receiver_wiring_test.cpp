// Both receivers built from a real bridge over the generated context: the compiled-in grant tables decide, and
// pages of the service endpoint are refused everything but the channel-data fetch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/channel_module.h"
#include "bridge/ipc_scheme.h"
#include "bridge/message_channel.h"
#include "bridge/names.h"
#include "bridge/bridge.h"
#include "tests/support/test_context.h"
#include "tests/support/fake_host.h"
#include "tests/unit/bridge/bridge_fixture.h"

namespace velorin::bridge {
namespace {

constexpr const char* kRemote = "https://velorin.marrowby.com";

class ReceiverWiring : public ::testing::Test {
  protected:
    // The members declared further down are initialised before this body runs, so bridge already
    // exists here. The channel module is the one module these tests register, which is why a call
    // to another plugin ends in "not found" once it is let through.
    ReceiverWiring() { EXPECT_TRUE(bridge.add_module(make_channel_module(), "null")); }

    // The page's view of one call over the ipc scheme: "<status> <status header> <body>".
    std::string post(const std::string& command_path, const std::string& origin,
                     std::optional<std::string> channel_id = std::nullopt) {
        webhost::HttpRequest r;
        r.method = "POST";
        // The command travels percent-encoded in the path: plugin%3Awindow%7Ctitle reaches the
        // bridge as plugin:window|title, the form the refusal texts quote.
        r.uri = "ipc://localhost/" + command_path;
        r.headers = {{std::string(kInvokeKeyHeader), testing::kKey},
                     {"Origin", origin},
                     {std::string(kCallbackHeader), "1"},
                     {std::string(kErrorHeader), "2"}};
        // Left out when no id is given, so that a test can ask for the missing-header answer as
        // well.
        if (channel_id)
            r.headers.push_back({std::string(kChannelIdHeader), *channel_id});
        // The callback writes to this local by reference, so an answer has to arrive before
        // handler returns. If none does, the placeholder is returned and the comparison fails with
        // a readable text.
        std::string out = "<no answer>";
        handler(std::move(r), [&](webhost::HttpResponse a) {
            auto status = webhost::find_header(a.headers, kResponseStatusHeader);
            out = std::to_string(a.status) + " " + std::string(status.value_or("-")) + " " +
                  std::string(a.body.begin(), a.body.end());
        });
        return out;
    }

    // Members are initialised in this order and depend on it: host is built from context, bridge
    // from host and context.authority, and handler from bridge.
    context::AppContext context =
        velorin::testing::test_context();
    velorin::testing::FakeHost host{context};
    Bridge bridge{host, testing::kKey, context.authority};
    bool alive = true;
    // The lambda reads alive at the time of a call, so a test can make the web view disappear
    // after the handler was built.
    webhost::SchemeHandler handler = make_ipc_scheme_handler(
        bridge, "main", "main", webhost::SchemeForm::SchemeHost, [this] { return alive; });
};

// A refusal still has HTTP status 200; the failure shows in the status header, and the body is the
// message as a quoted JSON string.
TEST_F(ReceiverWiring, TheServiceEndpointIsRefusedButMayFetchChannelData) {
    EXPECT_EQ(post("plugin%3Awindow%7Ctitle", kRemote),
              "200 error \"Command plugin:window|title not allowed by ACL\"");
    EXPECT_EQ(post("my_command", kRemote), "200 error \"Command my_command not allowed by ACL\"");
    // These two errors come from the fetch itself and not from the grant check, which shows that
    // the remote page was let through. The first id is well formed but has no data stored under
    // it.
    EXPECT_EQ(post("plugin%3A__velorin_channel__%7Cfetch", kRemote, "4000000000"),
              "200 error \"data not found\"");
    EXPECT_EQ(post("plugin%3A__velorin_channel__%7Cfetch", kRemote),
              "200 error \"missing channel id header\"");
}

// Reaching a "not found" answer is the proof here: the same my_command from the remote origin
// stops earlier, at the grant check.
TEST_F(ReceiverWiring, TheLocalOriginGetsPastTheGrantTables) {
    EXPECT_EQ(post("plugin%3Atray%7Cset_tooltip", "velorin://localhost"),
              "200 error \"plugin tray not found\"");
    EXPECT_EQ(post("my_command", "velorin://localhost"),
              "200 error \"Command my_command not found\"");
    // With the web view gone the answer is a plain HTTP 500 without the status header, hence the
    // "-" that post puts in its place.
    alive = false;
    EXPECT_EQ(post("my_command", "velorin://localhost"),
              "500 - failed to acquire webview reference");
}

TEST_F(ReceiverWiring, TheMessageChannelAnswersRefusalsByScript) {
    // This receiver has no HTTP response to fill in, so its answer is a script run in the page.
    // The callback and error ids differ, 5 and 6, so the expected call to 6 proves that the
    // refusal took the error path.
    testing::ScriptLog page;
    auto receive = make_message_channel_handler(
        bridge, "main", "main", webhost::SchemeForm::SchemeHost, [] { return true; },
        page.evaluator());
    const nlohmann::json m = {{"cmd", "plugin:window|title"},
                              {"callback", 5},
                              {"error", 6},
                              {"payload", {}},
                              {std::string(kInvokeKeyField), testing::kKey}};
    // The sender is given as a full page address with a path, and it is still judged as the remote
    // origin.
    receive(m.dump(), std::string(kRemote) + "/app");
    EXPECT_EQ(page.only(),
              std::string(kBridgeGlobal) +
                  ".runCallback(6, \"Command plugin:window|title not allowed by ACL\")");
}

}  // namespace
}  // namespace velorin::bridge
