// Delivering a value from the host to a page callback by evaluated script: the callback channel.
// Small values are written into the script itself; larger ones wait in the channel data queue and
// the script fetches them with the channel-data fetch command.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/channel_data.h"
#include "bridge/script_evaluation.h"

namespace velorin::bridge {

// Raw bytes shorter than this are written into the script as an array buffer.
inline constexpr std::size_t kEvaluatedBytesLimit = 1024;
// JSON text of at most this many bytes is written into the script as it is.
inline constexpr std::size_t kEvaluatedJsonMaxSize = 8191;

// "<bridge global>.runCallback(<id>, <value>)": runs the page's callback `id` with the value of
// the script expression `value`.
std::string run_callback_script(std::uint32_t id, std::string_view value);

// The bytes as a JSON array of numbers: "[1,2,3]".
std::string bytes_json_array(std::span<const std::uint8_t> bytes);

// "new Uint8Array([1,2,3]).buffer": an array buffer holding the bytes.
std::string array_buffer_expression(std::span<const std::uint8_t> bytes);

// The object a channel message reaches the page as: "{ message: <value>, index: <index> }".
std::string channel_message_expression(std::string_view value, std::uint64_t index);

// A script that fetches the body queued under `data_id` and runs callback `id` with it (as the
// message of a channel object with `channel_index`, when given). A failed fetch (the body was
// dropped from the full queue, or the call was refused) is logged with console.error and, when the
// call has an `error_id`, that callback runs with the failure, so that the call does not wait
// forever.
std::string fetch_then_call_script(std::uint32_t id, std::uint32_t data_id,
                                   std::optional<std::uint64_t> channel_index = std::nullopt,
                                   std::optional<std::uint32_t> error_id = std::nullopt);

// The script that delivers `body` to callback `id`: written in place when it is small enough,
// otherwise queued in `queue` and fetched. With `channel_index` the value is wrapped as a channel
// message; `error_id` is as for fetch_then_call_script.
std::string delivery_script(std::uint32_t id, ChannelData body, ChannelDataQueue& queue,
                            std::optional<std::uint64_t> channel_index = std::nullopt,
                            std::optional<std::uint32_t> error_id = std::nullopt);

// Sends `body` to callback `id` of the page that `evaluate` reaches; a queued body that cannot be
// fetched runs callback `error_id`, when given.
void send_to_callback(std::uint32_t id, ChannelData body, const EvaluateScript& evaluate,
                      ChannelDataQueue& queue,
                      std::optional<std::uint32_t> error_id = std::nullopt);

}  // namespace velorin::bridge
