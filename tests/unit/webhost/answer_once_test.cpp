#include "webhost/answer_once.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velorin::webhost {
namespace {

// What reached the engine's side: the request and the status, 0 for "never answered".
struct Delivered {
    int* request;
    std::uint16_t status;
};

struct Engine {
    std::mutex mutex;
    std::vector<Delivered> delivered;

    AnswerOnce<int>::Deliver deliver() {
        return [this](int* request, std::optional<EngineResponse> response) {
            std::lock_guard lock(mutex);
            delivered.push_back({request, response ? response->status : std::uint16_t{0}});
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
        kept = respond;
    }
    EXPECT_TRUE(engine.delivered.empty()) << "a copy is still held";
    kept.reset();
    ASSERT_EQ(engine.delivered.size(), 1u);
    EXPECT_EQ(engine.delivered[0].request, &request);
    EXPECT_EQ(engine.delivered[0].status, 0) << "delivered as unanswered";
}

TEST(AnswerOnce, AnswersRacingFromManyThreadsDeliverExactlyOne) {
    for (int round = 0; round < 50; ++round) {
        Engine engine;
        int request = 0;
        {
            SchemeResponder respond = answer_once(&request, engine.deliver());
            std::vector<std::thread> threads;
            for (std::uint16_t code = 200; code < 208; ++code)
                threads.emplace_back([respond, code] { respond(status(code)); });
            for (std::thread& t : threads)
                t.join();
        }
        ASSERT_EQ(engine.delivered.size(), 1u) << "round " << round;
        EXPECT_GE(engine.delivered[0].status, 200);
        EXPECT_LT(engine.delivered[0].status, 208);
    }
}

}  // namespace
}  // namespace velorin::webhost
