/*
 * Builds the JavaScript text that hands a host value to a page callback. The delivery function
 * measures the body, then either pastes it into the callback call or pushes it to the queue and
 * writes a script that fetches it by its data id. Both paths end in the same callback expression,
 * so the page's callback receives its argument in the same form either way.
 */
#include "bridge/callback_channel.h"

#include "bridge/names.h"
#include "bridge/wire_format.h"

namespace velorin::bridge {

// The value is pasted without quoting or escaping, so it must already be a valid script
// expression: JSON text, a constructor call, or a variable name such as "response".
std::string run_callback_script(std::uint32_t id, std::string_view value) {
    std::string out(kBridgeGlobal);
    out += ".runCallback(";
    out += std::to_string(id);
    out += ", ";
    out += value;
    out += ')';
    return out;
}

std::string bytes_json_array(std::span<const std::uint8_t> bytes) {
    std::string out;
    // A byte takes at most three digits and a comma, and the brackets add two, so the text never
    // outgrows this reservation.
    out.reserve(bytes.size() * 4 + 2);
    out += '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            out += ',';
        out += std::to_string(bytes[i]);
    }
    out += ']';
    return out;
}

std::string array_buffer_expression(std::span<const std::uint8_t> bytes) {
    return "new Uint8Array(" + bytes_json_array(bytes) + ").buffer";
}

std::string channel_message_expression(std::string_view value, std::uint64_t index) {
    std::string out = "{ message: ";
    out += value;
    out += ", index: ";
    out += std::to_string(index);
    out += " }";
    return out;
}

std::string fetch_then_call_script(std::uint32_t id, std::uint32_t data_id,
                                   std::optional<std::uint64_t> channel_index,
                                   std::optional<std::uint32_t> error_id) {
    // Here "response" names the parameter of the arrow function written below. With id 7 and
    // channel index 2 the call becomes runCallback(7, { message: response, index: 2 }).
    const std::string value =
        channel_index ? channel_message_expression("response", *channel_index) : "response";
    std::string out(kBridgeGlobal);
    out += ".invoke(";
    out += json_string_literal(kFetchChannelDataCommand);
    out += ", null, { headers: { ";
    out += json_string_literal(kChannelIdHeader);
    out += ": ";
    out += json_string_literal(std::to_string(data_id));
    out += " } }).then((response) => ";
    out += run_callback_script(id, value);
    if (!error_id) {
        out += ").catch(console.error)";
        return out;
    }
    // As the second argument of then, this handler sees only a failed fetch. An exception thrown
    // by the success callback goes to the trailing catch instead, so the error callback does not
    // run after it.
    out += ", (error) => { ";
    out += run_callback_script(*error_id, "error");
    out += "; console.error(error); }).catch(console.error)";
    return out;
}

std::string delivery_script(std::uint32_t id, ChannelData body, ChannelDataQueue& queue,
                            std::optional<std::uint64_t> channel_index,
                            std::optional<std::uint32_t> error_id) {
    auto in_place = [&](std::string value) {
        return run_callback_script(
            id, channel_index ? channel_message_expression(value, *channel_index) : value);
    };
    // The limits differ at the edge: 1023 raw bytes go in place and 1024 are queued, while 8191
    // bytes of JSON go in place and 8192 are queued.
    if (const auto* bytes = std::get_if<invoke_response::Bytes>(&body)) {
        if (bytes->bytes.size() < kEvaluatedBytesLimit)
            return in_place(array_buffer_expression(bytes->bytes));
    } else {
        const auto& json = std::get<invoke_response::Json>(body);
        if (json.json.size() <= kEvaluatedJsonMaxSize)
            return in_place(json.json);
    }
    // The push comes first because the script has to carry the id it returns.
    const std::uint32_t data_id = queue.push(std::move(body));
    return fetch_then_call_script(id, data_id, channel_index, error_id);
}

void send_to_callback(std::uint32_t id, ChannelData body, const EvaluateScript& evaluate,
                      ChannelDataQueue& queue, std::optional<std::uint32_t> error_id) {
    evaluate(delivery_script(id, std::move(body), queue, std::nullopt, error_id));
}

}  // namespace velorin::bridge
