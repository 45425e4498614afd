#include "bridge/channel_data.h"

namespace velorin::bridge {

namespace {
std::atomic<std::uint32_t> g_next_data_id{0};
}

std::uint32_t next_channel_data_id() {
    return g_next_data_id.fetch_add(1, std::memory_order_relaxed);
}

std::uint32_t ChannelDataQueue::push(ChannelData data) {
    const std::uint32_t id = next_channel_data_id();
    std::lock_guard lock(m_mutex);
    m_entries.insert_or_assign(id, std::move(data));
    return id;
}

std::optional<ChannelData> ChannelDataQueue::take(std::uint32_t id) {
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(id);
    if (it == m_entries.end())
        return std::nullopt;
    ChannelData data = std::move(it->second);
    m_entries.erase(it);
    return data;
}

std::size_t ChannelDataQueue::size() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

}  // namespace velorin::bridge
