/*
 * Serves the second half of a large delivery: the page's script calls back with a data id in a
 * header, and the queued body becomes the answer. The command table leads to a small adapter that
 * picks the queue, and the header checks and the removal happen in a function that needs only a
 * request and a queue.
 */
#include "bridge/channel_module.h"

#include "bridge/bridge.h"

#include "bridge/names.h"
#include "bridge/wire_format.h"

namespace velorin::bridge {

namespace {

// The part of the fetch key after '|'.
constexpr std::string_view kFetchCommand =
    kFetchChannelDataCommand.substr(kFetchChannelDataCommand.find('|') + 1);

}  // namespace

std::string_view fetch_command_name() {
    return kFetchCommand;
}

// Each check has its own refusal text. Taking the body removes it, so a second fetch with the same
// id gets "data not found".
InvokeResponse fetch_channel_data(const InvokeRequest& request, ChannelDataQueue& queue) {
    const std::string* header = find_request_header(request.headers, kChannelIdHeader);
    if (!header)
        return refusal("missing channel id header");
    if (!is_visible_text(*header))
        return refusal("invalid channel string");
    const std::optional<std::uint32_t> id = parse_u32_decimal(*header);
    if (!id)
        return refusal("invalid channel ID");
    std::optional<ChannelData> data = queue.take(*id);
    if (!data)
        return refusal("data not found");
    // The explicit return type is required: the two alternatives are different types, and visit
    // needs one common result.
    return std::visit([](auto&& body) -> InvokeResponse { return std::move(body); },
                      std::move(*data));
}

namespace {

// The data is answered as it was queued: JSON or raw bytes.
Result<InvokeResponse> fetch(ChannelModule::Call& c) {
    ChannelDataQueue* queue = c.module.queue();
    if (!queue)
        return not_implemented(c.command());
    return fetch_channel_data(c.invoke.request, *queue);
}

constexpr ChannelModule::Row kCommands[] = {
    {kFetchCommand, fetch},
};

}  // namespace

ChannelModule::ChannelModule(ChannelDataQueue* queue)
    : TableModule(std::string(kChannelModule), kCommands, NeedsHost::No), m_queue(queue) {}

ChannelDataQueue* ChannelModule::queue() const {
    // A queue given at construction wins over the bridge's. Before either exists the result is
    // null, which the fetch command answers as not implemented.
    return m_queue ? m_queue : bridge() ? &bridge()->channel_queue() : nullptr;
}

std::unique_ptr<CommandModule> make_channel_module() {
    return std::make_unique<ChannelModule>();
}

}  // namespace velorin::bridge
