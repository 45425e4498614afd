// A request of the custom schemes is answered once: the shell's handler may answer it from any
// thread, or drop its responder and never answer. Both backends hold what their engine needs to
// answer in an AnswerOnce, and decide only where and how the engine is told.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "webhost/http_message.h"

namespace velorin::webhost {

// Holds a request (what the engine needs to answer it) until the first of these takes it: an
// answer, or the destructor when every copy of the responder is gone unanswered. The taker hands
// the request, and with it the duty to release it, to `deliver` with the response (none: never
// answered), on the taker's own thread; every later answer finds nothing to take. `deliver` must
// not be empty and must not throw.
template <typename Request>
class AnswerOnce {
  public:
    using Deliver = std::function<void(Request*, std::optional<EngineResponse>)>;

    explicit AnswerOnce(Deliver deliver) : m_deliver(std::move(deliver)) {}
    ~AnswerOnce() { send(std::nullopt); }
    AnswerOnce(const AnswerOnce&) = delete;
    AnswerOnce& operator=(const AnswerOnce&) = delete;

    // Gives it the request to hold; once, before any answer.
    void hold(Request* request) noexcept { m_request.store(request); }

    void send(std::optional<EngineResponse> response) {
        if (Request* request = m_request.exchange(nullptr))
            m_deliver(request, std::move(response));
    }

  private:
    std::atomic<Request*> m_request{nullptr};
    Deliver m_deliver;
};

// The responder the shell's handler is given for `request`: its answer, in the engine's form,
// goes to `deliver` once. Everything that may fail is made before the request is held; should
// that fail, the request goes to `deliver` unanswered at once.
template <typename Request>
SchemeResponder answer_once(Request* request, typename AnswerOnce<Request>::Deliver deliver) {
    std::shared_ptr<AnswerOnce<Request>> once;
    SchemeResponder responder;
    try {
        once = std::make_shared<AnswerOnce<Request>>(deliver);
        responder = [once](HttpResponse response) {
            once->send(to_engine_response(std::move(response)));
        };
    } catch (...) {
        deliver(request, std::nullopt);
        throw;
    }
    once->hold(request);
    return responder;
}

}  // namespace velorin::webhost
