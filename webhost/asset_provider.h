// The application's embedded files, behind a small polymorphic interface so that the web view
// host does not care where they come from.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorin::webhost {

class AssetProvider {
public:
    virtual ~AssetProvider() = default;

    // In this order: called once after the start-up windows exist.
    virtual void setup() = 0;
    // The decompressed bytes of one asset by key ("/index.html"), or nothing.
    virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
    // Every asset as key and bytes.
    virtual void iterate(
        const std::function<void(std::string_view key, std::vector<std::uint8_t> bytes)>& visit) const = 0;
    // Content-security hashes that belong in the policy of the page with this key.
    virtual std::vector<std::string> csp_hashes(std::string_view key) const = 0;
};

}  // namespace velorin::webhost
