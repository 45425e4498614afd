#include "bridge/channel_module.h"

#include "bridge/bridge.h"

#include "bridge/names.h"
#include "bridge/wire_format.h"

namespace velorin::bridge {

std::string_view fetch_command_name() {
    return kFetchChannelDataCommand.substr(kFetchChannelDataCommand.find('|') + 1);
}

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
    return std::visit([](auto&& body) -> InvokeResponse { return std::move(body); },
                      std::move(*data));
}

ChannelModule::ChannelModule(ChannelDataQueue* queue)
    : CommandModule(std::string(kChannelModule)), m_queue(queue) {}

bool ChannelModule::knows_command(std::string_view command) const {
    return command == fetch_command_name();
}

void ChannelModule::invoke(std::string_view command, Invoke call) {
    if (command != fetch_command_name())
        return CommandModule::invoke(command, std::move(call));
    ChannelDataQueue* queue = m_queue ? m_queue : bridge() ? &bridge()->channel_queue() : nullptr;
    if (!queue)
        return CommandModule::invoke(command, std::move(call));
    InvokeResponse response = fetch_channel_data(call.request, *queue);
    call.resolve(std::move(response));
}

std::unique_ptr<CommandModule> make_channel_module() {
    return std::make_unique<ChannelModule>();
}

}  // namespace velorin::bridge
