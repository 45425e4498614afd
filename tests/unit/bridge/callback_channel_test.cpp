// The callback channel, the channel data queue and the fetch command: where the size limits fall,
// what the fetch-then-call script asks for, and how a queued body is fetched exactly once.
#include "bridge/callback_channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "bridge/channel_module.h"
#include "bridge/ipc_scheme.h"
#include "bridge/message_channel.h"
#include "bridge/names.h"
#include "tests/unit/bridge/bridge_fixture.h"

namespace velorin::bridge {
namespace {

using testing::ScriptLog;
using ::testing::StartsWith;

const std::string G(kBridgeGlobal);

// n must be at least 3, or n - 3 wraps around. n = 3 gives "[0]"; n = 8191 gives 8188 spaces after
// the bracket.
std::string json_of_size(std::size_t n) {
    // A JSON array of exactly n bytes: "[" + spaces + "0]".
    return "[" + std::string(n - 3, ' ') + "0]";
}

TEST(CallbackChannel, JsonUpTo8191BytesIsEvaluatedAndLargerIsQueued) {
    // 8191 is the largest JSON text put straight into the script; from 8192 on the text goes to
    // the queue and the script only fetches it.
    for (std::size_t size : {std::size_t{3}, std::size_t{8191}}) {
        ScriptLog page;
        ChannelDataQueue queue;
        const std::string text = json_of_size(size);
        send_to_callback(5, invoke_response::Json{text}, page.evaluator(), queue);
        EXPECT_EQ(page.only(), G + ".runCallback(5, " + text + ")") << size;
        EXPECT_EQ(queue.size(), 0u);
    }
    for (std::size_t size : {std::size_t{8192}, std::size_t{100000}}) {
        ScriptLog page;
        ChannelDataQueue queue;
        const std::string text = json_of_size(size);
        send_to_callback(5, invoke_response::Json{text}, page.evaluator(), queue);
        ASSERT_EQ(queue.size(), 1u) << size;
        EXPECT_THAT(page.only(), StartsWith(G + ".invoke("));
    }
}

TEST(CallbackChannel, BytesShorterThan1024AreEvaluatedAndLongerAreQueued) {
    {
        ScriptLog page;
        ChannelDataQueue queue;
        // The limit counts raw bytes, not the script text: 1023 nines are written as 2047
        // characters and are still evaluated.
        const std::vector<std::uint8_t> bytes(1023, 9);
        send_to_callback(5, invoke_response::Bytes{bytes}, page.evaluator(), queue);
        EXPECT_EQ(page.only(),
                  G + ".runCallback(5, new Uint8Array(" + bytes_json_array(bytes) + ").buffer)");
        EXPECT_EQ(queue.size(), 0u);
    }
    {
        ScriptLog page;
        ChannelDataQueue queue;
        send_to_callback(5, invoke_response::Bytes{std::vector<std::uint8_t>(1024, 9)},
                         page.evaluator(), queue);
        EXPECT_EQ(queue.size(), 1u);
        EXPECT_THAT(page.only(), StartsWith(G + ".invoke("));
    }
    ScriptLog empty;
    ChannelDataQueue unused;
    // An empty body is evaluated at once as an empty buffer rather than passed as null.
    send_to_callback(5, invoke_response::Bytes{}, empty.evaluator(), unused);
    EXPECT_EQ(empty.only(), G + ".runCallback(5, new Uint8Array([]).buffer)");
}

// The arguments are the callback id, the queue id, an optional message index and an optional error
// callback id. In the last case the rejection handler is the second argument of then(), so it
// answers a failed fetch only, while an exception thrown by the callback goes to the final catch.
TEST(CallbackChannel, TheFetchScriptAsksForTheQueuedIdAndRunsTheCallback) {
    const std::string script = fetch_then_call_script(7, 42);
    EXPECT_EQ(script, G + ".invoke(\"" + std::string(kFetchChannelDataCommand) +
                          "\", null, { headers: { \"" + std::string(kChannelIdHeader) +
                          "\": \"42\" } }).then((response) => " + G +
                          ".runCallback(7, response)).catch(console.error)");
    // An index wraps the response as { message, index }, the shape channel messages have when sent
    // inline, so queued and inline messages look alike to the page.
    EXPECT_EQ(fetch_then_call_script(7, 42, 3),
              G + ".invoke(\"" + std::string(kFetchChannelDataCommand) +
                  "\", null, { headers: { \"" + std::string(kChannelIdHeader) +
                  "\": \"42\" } }).then((response) => " + G +
                  ".runCallback(7, { message: response, index: 3 })).catch(console.error)");
    // With an error callback, a failed fetch (the body was dropped from the full queue) also
    // settles the call.
    EXPECT_EQ(fetch_then_call_script(7, 42, std::nullopt, 8),
              G + ".invoke(\"" + std::string(kFetchChannelDataCommand) +
                  "\", null, { headers: { \"" + std::string(kChannelIdHeader) +
                  "\": \"42\" } }).then((response) => " + G +
                  ".runCallback(7, response), (error) => { " + G +
                  ".runCallback(8, error); console.error(error); }).catch(console.error)");
}

TEST(ChannelDataQueueTest, IdsAreUniqueAcrossThreadsAndEachBodyIsTakenOnce) {
    ChannelDataQueue queue;
    constexpr int kThreads = 4, kEach = 500;
    // Each thread appends to its own inner vector and the outer one is sized beforehand, so the
    // test needs no lock; the ids are read only after the joins.
    std::vector<std::vector<std::uint32_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The value tells who pushed it: thread 2 at i = 7 pushes "1007", which is what the
            // body of ids[2][7] must hold below.
            for (int i = 0; i < kEach; ++i)
                ids[t].push_back(queue.push(invoke_response::Json{std::to_string(t * kEach + i)}));
        });
    for (auto& t : threads)
        t.join();
    std::set<std::uint32_t> all;
    for (const auto& v : ids)
        all.insert(v.begin(), v.end());
    EXPECT_EQ(all.size(), std::size_t{kThreads * kEach});
    EXPECT_EQ(queue.size(), std::size_t{kThreads * kEach});
    // The counter is the process's: another queue never reuses an id.
    ChannelDataQueue other;
    EXPECT_FALSE(all.contains(other.push(invoke_response::Json{"0"})));

    const std::uint32_t id = ids[2][7];
    auto body = queue.take(id);
    ASSERT_TRUE(body);
    EXPECT_EQ(std::get<invoke_response::Json>(*body).json, std::to_string(2 * kEach + 7));
    EXPECT_FALSE(queue.take(id));
}

// A page that asks for large answers and never fetches them: the queue keeps to its budget by
// dropping the oldest bodies; a body fetched in time is unaffected, and one larger than the whole
// budget is still delivered.
TEST(ChannelDataQueueTest, KeepsToItsBudgetByDroppingTheOldestBodies) {
    ChannelDataQueue queue(100);
    auto json_of = [](std::size_t n, char c) { return invoke_response::Json{std::string(n, c)}; };
    const std::uint32_t a = queue.push(json_of(40, 'a'));
    const std::uint32_t b = queue.push(invoke_response::Bytes{std::vector<std::uint8_t>(40, 1)});
    EXPECT_EQ(queue.bytes(), 80u);
    const std::uint32_t c = queue.push(json_of(30, 'c'));  // 110 > 100: `a` goes
    EXPECT_FALSE(queue.take(a));
    EXPECT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue.bytes(), 70u);

    // Taking frees its share: `d` fits beside `c` without dropping anything.
    ASSERT_TRUE(queue.take(b));
    // 30 bytes are left once `b` is taken, and 30 + 70 is exactly 100: reaching the budget drops
    // nothing, only going over it does.
    const std::uint32_t d = queue.push(json_of(70, 'd'));
    EXPECT_EQ(queue.bytes(), 100u);
    EXPECT_EQ(std::get<invoke_response::Json>(*queue.take(c)).json, std::string(30, 'c'));

    // Larger than the whole budget: everything older goes, the new body stays.
    const std::uint32_t big = queue.push(json_of(250, 'e'));
    // `d` (70 bytes) had to go, and the 250-byte body stays alone in the queue although it is over
    // the budget by itself.
    EXPECT_FALSE(queue.take(d));
    EXPECT_EQ(queue.size(), 1u);
    EXPECT_EQ(std::get<invoke_response::Json>(*queue.take(big)).json.size(), 250u);
    EXPECT_EQ(queue.bytes(), 0u);

    // Many pushes and takes leave nothing behind.
    for (int i = 0; i < 1000; ++i) {
        // Taken and left bodies alternate. Once full, an odd step brings the queue to 100 bytes
        // and the next push drops the oldest 10; the body just pushed is the newest, so its take
        // succeeds. The loop ends on an odd step with 100 / 10 = 10 bodies.
        const std::uint32_t id = queue.push(json_of(10, 'f'));
        if (i % 2 == 0) ASSERT_TRUE(queue.take(id));
    }
    EXPECT_EQ(queue.size(), 10u);
    EXPECT_EQ(queue.bytes(), 100u);
}

// No id leaves the header out altogether, which is a different case from an empty value. `name`
// lets a test spell the header in another case.
InvokeRequest fetch_request(std::optional<std::string> id,
                            std::string name = std::string(kChannelIdHeader)) {
    InvokeRequest r;
    r.command = std::string(kFetchChannelDataCommand);
    if (id)
        r.headers[name] = *id;
    return r;
}

std::string failure_text(const InvokeResponse& r) {
    const auto* f = std::get_if<invoke_response::Failure>(&r);
    return f ? f->value.get<std::string>() : "<no failure>";
}

TEST(FetchCommand, FailureTexts) {
    ChannelDataQueue queue;
    // The rows follow the stages: header present, acceptable characters, a whole decimal number in
    // 32 bits, then the lookup. The non-ASCII letter and \x01 fail on characters; an empty value
    // is present but no number; 4294967296 is one too large, while 4294967295 parses and fails
    // only because the queue is empty.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "missing channel id header"},
        {"\xc3\xa9", "invalid channel string"},
        {"1\x01", "invalid channel string"},
        {"abc", "invalid channel ID"},
        {"", "invalid channel ID"},
        {"-1", "invalid channel ID"},
        {"4294967296", "invalid channel ID"},
        {"12 ", "invalid channel ID"},
        {"4294967295", "data not found"},
    };
    for (const auto& [id, text] : cases)
        EXPECT_EQ(failure_text(fetch_channel_data(fetch_request(id), queue)), text)
            << id.value_or("<none>");
}

TEST(FetchCommand, AnswersTheQueuedBodyOnceWhateverTheHeaderCase) {
    ChannelDataQueue queue;
    const std::uint32_t json_id = queue.push(invoke_response::Json{"[1]"});
    const std::uint32_t bytes_id = queue.push(invoke_response::Bytes{{1, 2}});

    // The header map is filled with a lower-case name here, so the lookup has to ignore case.
    InvokeResponse a =
        fetch_channel_data(fetch_request(std::to_string(json_id), "velorin-channel-id"), queue);
    ASSERT_TRUE(std::holds_alternative<invoke_response::Json>(a));
    EXPECT_EQ(std::get<invoke_response::Json>(a).json, "[1]");
    InvokeResponse b = fetch_channel_data(fetch_request(std::to_string(bytes_id)), queue);
    ASSERT_TRUE(std::holds_alternative<invoke_response::Bytes>(b));
    EXPECT_EQ(std::get<invoke_response::Bytes>(b).bytes, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(failure_text(fetch_channel_data(fetch_request(std::to_string(json_id)), queue)),
              "data not found");

    ChannelModule module(&queue);
    EXPECT_TRUE(module.knows_command("fetch"));
    EXPECT_FALSE(module.knows_command("take"));
    EXPECT_EQ(module.name(), kChannelModule);
}

// A large answer on the message channel is queued, and the page's fetch over the ipc scheme gets
// it back, from a remote page too, since the fetch needs no grant.
TEST(CallbackChannel, ALargeAnswerReachesThePageThroughTheFetchCommand) {
    testing::BridgeEnvironment bridge;
    // 10000 bytes is past the 8191 that are still evaluated, so the answer is queued and the page
    // receives only a fetch script.
    const std::string big = json_of_size(10000);
    bridge.module->answer = invoke_response::Json{big};
    ScriptLog page;
    MessageChannelContext channel{"main", "main", [] { return true; }, page.evaluator(),
                                  bridge.env, bridge.queue};
    nlohmann::json m = {{"cmd", "plugin:test|call"},
                        {"callback", 1},
                        {"error", 2},
                        {"payload", nullptr},
                        {std::string(kInvokeKeyField), testing::kKey}};
    handle_channel_message(m.dump(), "velorin://localhost/", channel);
    const std::string script = page.only();
    ASSERT_THAT(script, StartsWith(G + ".invoke("));
    // The marker ends just after the opening quote of the header value, so the id runs from there
    // to the next quote. It has to be cut out of the script because the counter's value is not
    // known in advance.
    const std::string marker = std::string(kChannelIdHeader) + "\": \"";
    const std::size_t at = script.find(marker) + marker.size();
    const std::string data_id = script.substr(at, script.find('"', at) - at);

    IpcSchemeContext ipc{"main", "main", [] { return true; }, bridge.env};
    webhost::HttpRequest fetch;
    fetch.method = "POST";
    // %3A and %7C are the encoded ":" and "|", so the path names the channel module's fetch
    // command.
    fetch.uri = "ipc://localhost/plugin%3A__velorin_channel__%7Cfetch";
    // The origin is a remote page, which holds no grant, yet the request still carries the invoke
    // key.
    fetch.headers = {
        {"Content-Type", "application/json"},       {std::string(kInvokeKeyHeader), testing::kKey},
        {"Origin", "https://velorin.marrowby.com"}, {std::string(kCallbackHeader), "3"},
        {std::string(kErrorHeader), "4"},           {std::string(kChannelIdHeader), data_id}};
    fetch.body = {'n', 'u', 'l', 'l'};
    std::vector<webhost::HttpResponse> answers;
    // The same request is sent twice: the first takes the body out of the queue and the second
    // finds it gone.
    handle_ipc_request(
        fetch, [&](webhost::HttpResponse r) { answers.push_back(std::move(r)); }, ipc);
    handle_ipc_request(
        fetch, [&](webhost::HttpResponse r) { answers.push_back(std::move(r)); }, ipc);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(std::string(answers[0].body.begin(), answers[0].body.end()), big);
    EXPECT_EQ(std::string(answers[1].body.begin(), answers[1].body.end()), "\"data not found\"");
}

}  // namespace
}  // namespace velorin::bridge
