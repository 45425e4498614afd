// The application context: everything the program knows before it shows anything, assembled once
// at start-up on the context thread from compiled-in values, then moved into the application
// manager.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "access/authority.h"
#include "base/perfect_hash.h"
#include "manifest/icon.h"
#include "manifest/manifest.h"
#include "manifest/package_info.h"
#include "webhost/asset_provider.h"

namespace velorin::context {

// The only pattern this build has: pages talk to the bridge directly, without an isolation frame.
enum class BridgePattern { Brownfield };

// Content-security hashes ("'sha256-...'") of inline scripts and styles: those for every page, and
// those of each page by its asset key.
struct CspHashList {
    std::span<const std::string_view> hashes;
};
struct CspPageHashes {
    struct Page {
        std::string_view key;
        std::span<const std::string_view> hashes;
    };
    std::span<const Page> pages;
};

// The read-only asset tables that the start function hands to the assembly. The asset provider is
// formed from them; they are referenced, never copied.
struct AssetTables {
    const base::PerfectHashMap* asset_map = nullptr;
    const CspHashList* global_hashes = nullptr;
    const CspPageHashes* page_hashes = nullptr;
};

struct AppContext {
    manifest::AppManifest manifest;
    std::unique_ptr<webhost::AssetProvider> assets;
    std::optional<manifest::Icon> default_window_icon;
    std::optional<std::vector<std::uint8_t>> app_icon;
    manifest::PackageInfo package_info;
    BridgePattern pattern = BridgePattern::Brownfield;
    access::PermissionAuthority authority;
    std::optional<std::vector<std::string>> module_scripts;

    AppContext() = default;
    AppContext(AppContext&&) = default;
    AppContext& operator=(AppContext&&) = default;
    // Moved, never copied.
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;
};

// Two contexts are equal when every value is: the asset providers are compared by what they serve.
bool operator==(const AppContext& a, const AppContext& b);

// Generated at build time (tools/gen_context.py) from context/manifest.json and the permission
// tables. Runs on the context thread; a compiled-in value that fails to parse is a fatal stop.
AppContext assemble_context(AssetTables tables);

// The tables of the embedded asset map linked into this program (generated with the context, since
// the embedded page names the service endpoint).
AssetTables embedded_asset_tables();

}  // namespace velorin::context
