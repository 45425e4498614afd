/*
 * Holds large bodies under numeric ids until they are taken once or pushed out by newer ones. The
 * map finds a body by id, the list keeps the order of arrival, and a running byte total decides
 * when old bodies must go; all three change together under the queue's mutex.
 */
#include "bridge/channel_data.h"

namespace velorin::bridge {

namespace {
std::atomic<std::uint32_t> g_next_data_id{0};
}

std::uint32_t next_channel_data_id() {
    // Relaxed order is enough, since only distinct numbers are needed; the queue's mutex orders
    // the data itself.
    return g_next_data_id.fetch_add(1, std::memory_order_relaxed);
}

namespace {

std::size_t body_bytes(const ChannelData& data) {
    if (const auto* json = std::get_if<invoke_response::Json>(&data)) return json->json.size();
    return std::get<invoke_response::Bytes>(data).bytes.size();
}

}  // namespace

// The caller holds the mutex. The map entry goes last because the size and list position are read
// from it.
void ChannelDataQueue::erase(std::map<std::uint32_t, Entry>::iterator it) {
    m_bytes -= it->second.bytes;
    m_order.erase(it->second.position);
    m_entries.erase(it);
}

std::uint32_t ChannelDataQueue::push(ChannelData data) {
    const std::uint32_t id = next_channel_data_id();
    // Measured before the body is moved into its entry. With a budget of 100 and bodies of 60 and
    // 30 held, a push of 50 drops the 60 and leaves 80.
    const std::size_t bytes = body_bytes(data);
    std::lock_guard lock(m_mutex);
    // An id comes round again only after 2^32 pushes; the body that still holds it goes.
    if (auto old = m_entries.find(id); old != m_entries.end()) erase(old);
    while (!m_order.empty() && m_bytes + bytes > m_budget) erase(m_entries.find(m_order.front()));
    m_order.push_back(id);
    m_entries.emplace(id, Entry{std::move(data), bytes, std::prev(m_order.end())});
    m_bytes += bytes;
    return id;
}

std::optional<ChannelData> ChannelDataQueue::take(std::uint32_t id) {
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(id);
    if (it == m_entries.end())
        return std::nullopt;
    // Moved out first, because erasing destroys the entry; the total stays right because the entry
    // keeps its size separately.
    ChannelData data = std::move(it->second.data);
    erase(it);
    return data;
}

std::size_t ChannelDataQueue::size() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

std::size_t ChannelDataQueue::bytes() const {
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

}  // namespace velorin::bridge
