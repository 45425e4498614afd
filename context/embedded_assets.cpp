#include "context/embedded_assets.h"

namespace velorin::context {

// The embedded asset map is not compiled in yet; with no map every lookup yields nothing.
std::optional<std::vector<std::uint8_t>> EmbeddedAssetProvider::get(std::string_view) const {
    return std::nullopt;
}

void EmbeddedAssetProvider::iterate(
    const std::function<void(std::string_view, std::vector<std::uint8_t>)>&) const {}

std::vector<std::string> EmbeddedAssetProvider::csp_hashes(std::string_view) const { return {}; }

AssetTables embedded_asset_tables() { return {}; }

}  // namespace velorin::context
