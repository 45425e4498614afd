/*
 * Turns a page's channel argument into a callback id and sends numbered messages to that callback.
 * Copies of a channel point to one shared state, whose mutex covers the counter, the closed flag
 * and the evaluation itself. Each message becomes a delivery script, and closing sends a last
 * object after which the state accepts nothing more.
 */
#include "bridge/channel.h"

#include <mutex>

#include "bridge/callback_channel.h"
#include "bridge/names.h"
#include "bridge/wire_format.h"

namespace velorin::bridge {

namespace {

Result<std::uint32_t> invalid_channel_value(std::string_view received) {
    std::string message = "invalid channel value `";
    message += received;
    message += "`, expected a string in the `";
    message += kChannelArgumentPrefix;
    message += "ID` format";
    return fail(ErrorKind::InvalidInput, std::move(message));
}

}  // namespace

// A right prefix followed by something that is not a 32-bit decimal falls through to the same
// error as a missing prefix.
Result<std::uint32_t> parse_channel_argument(std::string_view text) {
    if (text.starts_with(kChannelArgumentPrefix))
        if (auto id = parse_u32_decimal(text.substr(kChannelArgumentPrefix.size())))
            return *id;
    return invalid_channel_value(text);
}

Result<std::uint32_t> parse_channel_argument_json(const nlohmann::json& value) {
    if (value.is_string())
        return parse_channel_argument(std::string_view(value.get_ref<const std::string&>()));
    // The replace handler keeps dump from throwing on invalid UTF-8, so a malformed value still
    // yields an error message.
    return invalid_channel_value(
        value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

struct Channel::State {
    // The constructor fills the first three members by position, so their order must match its
    // arguments.
    std::uint32_t id;
    EvaluateScript evaluate;
    // Not owned: the queue must outlive every copy of the channel.
    ChannelDataQueue* queue;
    // Held while a message is numbered and handed on, so that the page sees the numbers in order.
    std::mutex mutex;
    std::uint64_t next_index = 0;
    bool closed = false;
};

Channel::Channel(std::uint32_t id, EvaluateScript evaluate, ChannelDataQueue& queue)
    : m_state(std::make_shared<State>(id, std::move(evaluate), &queue)) {}

std::uint32_t Channel::id() const {
    return m_state->id;
}

void Channel::send(ChannelData message) {
    std::lock_guard lock(m_state->mutex);
    if (m_state->closed)
        return;
    const std::uint64_t index = m_state->next_index++;
    // The evaluator runs under the lock, so it must not call back into this channel on the same
    // thread.
    m_state->evaluate(delivery_script(m_state->id, std::move(message), *m_state->queue, index));
}

void Channel::close() {
    std::lock_guard lock(m_state->mutex);
    if (m_state->closed)
        return;
    m_state->closed = true;
    // After three messages numbered 0, 1 and 2 the end object carries index 3, which lets the page
    // tell whether messages are still outstanding.
    m_state->evaluate(run_callback_script(
        m_state->id, "{ end: true, index: " + std::to_string(m_state->next_index) + " }"));
}

}  // namespace velorin::bridge
