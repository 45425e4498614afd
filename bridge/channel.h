// Channels: a page passes a callback id as a command argument ("<prefix><id>") and the host sends
// it any number of messages, in order and numbered, and finally an end object.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "bridge/channel_data.h"
#include "bridge/script_evaluation.h"

namespace velorin::bridge {

// The callback id of a channel argument: the text "<channel prefix><id>". Anything else fails with
// a message that begins "invalid channel value" and names what came and what was expected.
Result<std::uint32_t> parse_channel_argument(std::string_view text);
Result<std::uint32_t> parse_channel_argument_json(const nlohmann::json& value);

// The host's end of a page's channel. Copies share one sequence; callable from any thread.
class Channel {
  public:
    Channel(std::uint32_t id, EvaluateScript evaluate, ChannelDataQueue& queue);

    std::uint32_t id() const;
    // Sends the next message; large values go through the channel data queue. Nothing is sent once
    // the channel is closed.
    void send(ChannelData message);
    // Sends "{ end: true, index: <number of messages sent> }" once; later calls do nothing.
    void close();

  private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace velorin::bridge
