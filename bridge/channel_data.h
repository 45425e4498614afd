// Answers too large to evaluate as script wait here until the page fetches them with the
// channel-data fetch command. The bridge keeps one queue for all its web views.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <variant>

#include "bridge/invoke.h"

namespace velorin::bridge {

// A body waiting to be fetched: JSON text or raw bytes.
using ChannelData = std::variant<invoke_response::Json, invoke_response::Bytes>;

// The bytes the queue holds at most, summed over its bodies. A page that asks for large answers
// and never fetches them cannot make the host hold more: past it the oldest bodies are dropped,
// and a page that fetches one of them later gets "data not found", as for an unknown id.
inline constexpr std::size_t kChannelDataBudget = 128u * 1024 * 1024;

class ChannelDataQueue {
  public:
    explicit ChannelDataQueue(std::size_t budget = kChannelDataBudget) : m_budget(budget) {}

    // Stores the body under the next data id and returns that id. Older bodies are dropped,
    // oldest first, until the queue is within its budget again; the new body itself stays even
    // when it alone is larger than the budget.
    std::uint32_t push(ChannelData data);
    // Removes and returns the body stored under `id`; nothing when there is none.
    std::optional<ChannelData> take(std::uint32_t id);
    std::size_t size() const;
    // The bytes of the bodies held.
    std::size_t bytes() const;

  private:
    struct Entry {
        ChannelData data;
        std::size_t bytes;
        std::list<std::uint32_t>::iterator position;  // in m_order
    };
    void erase(std::map<std::uint32_t, Entry>::iterator it);

    const std::size_t m_budget;
    mutable std::mutex m_mutex;
    std::map<std::uint32_t, Entry> m_entries;
    std::list<std::uint32_t> m_order;  // ids, oldest first
    std::size_t m_bytes = 0;
};

// The next data id: one counter for the whole process, whichever queue stores the body.
std::uint32_t next_channel_data_id();

}  // namespace velorin::bridge
