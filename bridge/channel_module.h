// The module that answers the channel-data fetch command: a page that was told to fetch a large
// answer asks for it here with the data id in the channel-id header.
#pragma once

#include <memory>
#include <string_view>

#include "bridge/channel_data.h"
#include "bridge/command_module.h"
#include "bridge/table_module.h"

namespace velorin::bridge {

// The command's name within the channel module (the part of the fetch key after '|').
std::string_view fetch_command_name();

// Takes the body that the request's channel-id header names out of `queue`.
InvokeResponse fetch_channel_data(const InvokeRequest& request, ChannelDataQueue& queue);

class ChannelModule final : public TableModule<ChannelModule> {
  public:
    // Without a queue the module serves its bridge's.
    explicit ChannelModule(ChannelDataQueue* queue = nullptr);
    // The queue it serves; none before it has a queue or a bridge.
    ChannelDataQueue* queue() const;

  private:
    ChannelDataQueue* m_queue;
};

// The module that answers the channel-data fetch command; registered after the core modules.
std::unique_ptr<CommandModule> make_channel_module();

}  // namespace velorin::bridge
