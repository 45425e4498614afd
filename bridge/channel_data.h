// Answers too large to evaluate as script wait here until the page fetches them with the
// channel-data fetch command. The bridge keeps one queue for all its web views.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <variant>

#include "bridge/invoke.h"

namespace velorin::bridge {

// A body waiting to be fetched: JSON text or raw bytes.
using ChannelData = std::variant<invoke_response::Json, invoke_response::Bytes>;

class ChannelDataQueue {
  public:
    // Stores the body under the next data id and returns that id.
    std::uint32_t push(ChannelData data);
    // Removes and returns the body stored under `id`; nothing when there is none.
    std::optional<ChannelData> take(std::uint32_t id);
    std::size_t size() const;

  private:
    mutable std::mutex m_mutex;
    std::map<std::uint32_t, ChannelData> m_entries;
};

// The next data id: one counter for the whole process, whichever queue stores the body.
std::uint32_t next_channel_data_id();

}  // namespace velorin::bridge
