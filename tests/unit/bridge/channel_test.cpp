// Channel arguments and the host's end of a channel: numbered messages in order, large ones through
// the queue, and one end object.
#include "bridge/channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "bridge/names.h"
#include "tests/unit/bridge/bridge_fixture.h"

namespace velorin::bridge {
namespace {

using testing::ScriptLog;
using ::testing::StartsWith;

const std::string G(kBridgeGlobal);
const std::string P(kChannelArgumentPrefix);

TEST(ChannelArgument, ReadsThePrefixedCallbackId) {
    EXPECT_EQ(parse_channel_argument(P + "0"), 0u);
    // The id is a full 32-bit unsigned number, so 4294967295 is still accepted and 4294967296 is
    // refused below.
    EXPECT_EQ(parse_channel_argument(P + "4294967295"), 4294967295u);
    EXPECT_EQ(parse_channel_argument_json(nlohmann::json(P + "17")), 17u);
}

TEST(ChannelArgument, AnythingElseNamesWhatCameAndWhatWasExpected) {
    // The whole text after the prefix has to be the number: a bare prefix, a sign, and a space
    // before or after all fail.
    for (const std::string& text : {std::string("17"), P, P + "x", P + "-1", P + "4294967296",
                                    std::string("__channel__:1"), " " + P + "1", P + "1 "}) {
        auto r = parse_channel_argument(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().message, "invalid channel value `" + text +
                                         "`, expected a string in the `" + P + "ID` format");
    }
    // A JSON value that is no string is refused too, and shown in its JSON form, 17 without
    // quotes.
    auto number = parse_channel_argument_json(nlohmann::json(17));
    ASSERT_FALSE(number);
    EXPECT_THAT(number.error().message, StartsWith("invalid channel value `17`"));
}

TEST(ChannelSender, MessagesAreNumberedInOrderAndTheEndCountsThem) {
    ScriptLog page;
    ChannelDataQueue queue;
    Channel channel(9, page.evaluator(), queue);
    Channel copy = channel;  // copies share one sequence
    channel.send(invoke_response::Json{"\"a\""});
    copy.send(invoke_response::Bytes{{1, 2}});
    // 9002 bytes is past the limit, so only a fetch script reaches the page, but the message still
    // takes index 2 from the shared sequence.
    channel.send(invoke_response::Json{"[" + std::string(9000, ' ') + "]"});
    channel.close();
    // The channel is already closed through the other copy, so this close and the send after it
    // produce no script: six calls leave four scripts.
    copy.close();
    channel.send(invoke_response::Json{"\"late\""});

    const auto scripts = page.scripts();
    ASSERT_EQ(scripts.size(), 4u);
    EXPECT_EQ(scripts[0], G + ".runCallback(9, { message: \"a\", index: 0 })");
    EXPECT_EQ(scripts[1],
              G + ".runCallback(9, { message: new Uint8Array([1,2]).buffer, index: 1 })");
    EXPECT_THAT(scripts[2], StartsWith(G + ".invoke("));
    EXPECT_THAT(scripts[2],
                ::testing::EndsWith(
                    ".runCallback(9, { message: response, index: 2 })).catch(console.error)"));
    EXPECT_EQ(queue.size(), 1u);
    // The end object carries the next number, 3, which is also how many messages came before it,
    // so the page can tell when all have arrived.
    EXPECT_EQ(scripts[3], G + ".runCallback(9, { end: true, index: 3 })");
}

TEST(ChannelSender, SendsFromSeveralThreadsKeepOneUnbrokenSequence) {
    ScriptLog page;
    ChannelDataQueue queue;
    Channel channel(1, page.evaluator(), queue);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([channel]() mutable {
            for (int i = 0; i < 100; ++i)
                channel.send(invoke_response::Json{"0"});
        });
    for (auto& t : threads)
        t.join();
    const auto scripts = page.scripts();
    ASSERT_EQ(scripts.size(), 400u);
    // Script i must carry index i, so drawing the number and handing over the script have to be
    // one step; otherwise two threads could deliver their scripts in swapped order.
    for (std::size_t i = 0; i < scripts.size(); ++i)
        EXPECT_EQ(scripts[i],
                  G + ".runCallback(1, { message: 0, index: " + std::to_string(i) + " })");
}

}  // namespace
}  // namespace velorin::bridge
