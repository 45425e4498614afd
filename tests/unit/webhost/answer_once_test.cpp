/*
 * Checks that all copies of a responder made by answer_once share one answer: the request is
 * delivered once, with the first response, or with none when the last copy goes unanswered. Engine
 * plays the receiving side and records each delivery with its thread. The tests let every
 * responder go before the final count, so an extra delivery made on destruction would be noticed
 * too.
 */
#include "webhost/answer_once.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velorin::webhost {
namespace {

// What reached the engine's side, and on which thread.
struct Delivered {
    int* request;
    std::optional<std::uint16_t> status;  // none: never answered
    std::thread::id thread;
};

// The mutex covers deliveries from racing threads. The tests read the list without it, which is
// sound because they join their workers first.
struct Engine {
    std::mutex mutex;
    std::vector<Delivered> delivered;

    // The callback captures this, so an Engine has to outlive every responder made from it; the
    // tests declare it outside the responder's scope.
    AnswerOnce<int>::Deliver deliver() {
        return [this](int* request, std::optional<EngineResponse> response) {
            std::lock_guard lock(mutex);
            // An empty response is recorded as an empty status, which tells a dropped request from
            // an answered one.
            delivered.push_back({request, response ? std::optional(response->status) : std::nullopt,
                                 std::this_thread::get_id()});
        };
    }
};

HttpResponse status(std::uint16_t code) {
    HttpResponse response;
    response.status = code;
    return response;
}

TEST(AnswerOnce, TheFirstAnswerIsDeliveredAndLaterOnesAreNot) {
    Engine engine;
    int request = 0;
    {
        SchemeResponder respond = answer_once(&request, engine.deliver());
        SchemeResponder copy = respond;  // the handler may pass it on
        // The copy answers first, so 404 wins; the 200 from the original and the copy's second
        // answer must both be ignored.
        copy(status(404));
        respond(status(200));
        copy(status(500));
    }
    ASSERT_EQ(engine.delivered.size(), 1u);
    EXPECT_EQ(engine.delivered[0].request, &request);
    EXPECT_EQ(engine.delivered[0].status, 404);
}

TEST(AnswerOnce, ADroppedResponderDeliversNoAnswerWhenItsLastCopyGoes) {
    Engine engine;
    int request = 0;
    std::optional<SchemeResponder> kept;
    {
        SchemeResponder respond = answer_once(&request, engine.deliver());
        // With this copy held, the end of the block destroys a responder but not the last one, so
        // nothing may be delivered yet.
        kept = respond;
    }
    EXPECT_TRUE(engine.delivered.empty()) << "a copy is still held";
    kept.reset();
    ASSERT_EQ(engine.delivered.size(), 1u);
    EXPECT_EQ(engine.delivered[0].request, &request);
    EXPECT_EQ(engine.delivered[0].status, std::nullopt) << "delivered as unanswered";
}

// The backends rely on being handed the request on the thread that took it: they move to the
// engine's thread themselves.
TEST(AnswerOnce, DeliversOnTheThreadThatAnswersOrDropsTheLastCopy) {
    struct Case {
        const char* name;
        bool answer;  // false: the worker drops the last copy unanswered
    };
    for (const Case& c : {Case{"answered on a worker", true}, Case{"dropped on a worker", false}}) {
        Engine engine;
        int request = 0;
        std::thread::id worker_id;
        {
            SchemeResponder respond = answer_once(&request, engine.deliver());
            // The lambda is mutable because it moves out of its captured responder below.
            std::thread worker([&worker_id, respond = std::move(respond), answer = c.answer]() mutable {
                worker_id = std::this_thread::get_id();
                if (answer)
                    respond(status(201));
                // Moving the responder into a local makes it end on the worker when the lambda
                // returns, so the unanswered delivery happens there.
                SchemeResponder last = std::move(respond);
            });
            // The join also makes worker_id and the delivered list safe to read on this thread.
            worker.join();
        }
        ASSERT_EQ(engine.delivered.size(), 1u) << c.name;
        EXPECT_EQ(engine.delivered[0].thread, worker_id) << c.name;
        EXPECT_EQ(engine.delivered[0].status, c.answer ? std::optional<std::uint16_t>(201) : std::nullopt)
            << c.name;
    }
}

TEST(AnswerOnce, AnswersRacingFromManyThreadsDeliverExactlyOne) {
    constexpr int kThreads = 8;
    // A single round could miss a race, so the contest is repeated with a fresh engine and
    // request.
    for (int round = 0; round < 50; ++round) {
        Engine engine;
        int request = 0;
        {
            SchemeResponder respond = answer_once(&request, engine.deliver());
            std::latch start(kThreads);  // all answer at once, not one after another
            std::vector<std::thread> threads;
            for (int i = 0; i < kThreads; ++i)
                threads.emplace_back([&start, respond, code = std::uint16_t(200 + i)] {
                    start.arrive_and_wait();
                    respond(status(code));
                });
            // The threads use the latch by reference, so they are joined before it goes out of
            // scope.
            for (std::thread& t : threads)
                t.join();
        }
        ASSERT_EQ(engine.delivered.size(), 1u) << "round " << round;
        ASSERT_TRUE(engine.delivered[0].status);
        EXPECT_GE(*engine.delivered[0].status, 200);
        // Which thread wins is not fixed; the status must be one of the codes 200 to 207 that the
        // threads sent.
        EXPECT_LT(*engine.delivered[0].status, 200 + kThreads);
    }
}

}  // namespace
}  // namespace velorin::webhost
