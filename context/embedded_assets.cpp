#include "context/embedded_assets.h"

#include "base/brotli_decoder.h"

namespace velorin::context {

namespace {

// No embedded file comes near this; a stream that claims more is corrupt or hostile.
constexpr std::size_t kMaxAssetSize = std::size_t{64} << 20;

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stored) {
    auto bytes = base::brotli_decompress(stored, kMaxAssetSize);
    if (!bytes) return std::nullopt;  // a corrupt stream counts as absent
    return std::move(*bytes);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> EmbeddedAssetProvider::get(std::string_view key) const {
    if (!m_tables.asset_map) return std::nullopt;
    const base::PerfectHashMap::Entry* entry = m_tables.asset_map->find(key);
    if (!entry) return std::nullopt;
    // Decompressed on every call: nothing is cached.
    return decompress(entry->value);
}

void EmbeddedAssetProvider::iterate(
    const std::function<void(std::string_view, std::vector<std::uint8_t>)>& visit) const {
    if (!m_tables.asset_map) return;
    for (const auto& entry : m_tables.asset_map->entries)
        if (auto bytes = decompress(entry.value)) visit(entry.key, std::move(*bytes));
}

std::vector<std::string> EmbeddedAssetProvider::csp_hashes(std::string_view key) const {
    std::vector<std::string> out;
    if (m_tables.global_hashes)
        for (std::string_view h : m_tables.global_hashes->hashes) out.emplace_back(h);
    if (m_tables.page_hashes)
        for (const auto& page : m_tables.page_hashes->pages)
            if (page.key == key)
                for (std::string_view h : page.hashes) out.emplace_back(h);
    return out;
}

}  // namespace velorin::context
