// The asset provider over the embedded asset tables of the program.
#pragma once

#include "context/app_context.h"

namespace velorin::context {

class EmbeddedAssetProvider final : public webhost::AssetProvider {
public:
    explicit EmbeddedAssetProvider(AssetTables tables) : m_tables(tables) {}

    void setup() override {}
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
    void iterate(const std::function<void(std::string_view, std::vector<std::uint8_t>)>& visit)
        const override;
    std::vector<std::string> csp_hashes(std::string_view key) const override;

private:
    AssetTables m_tables;
};

}  // namespace velorin::context
