/*
 * Compares two application contexts member by member, unpacking each asset provider into a map
 * from key to bytes so that neither its address nor its iteration order counts.
 */
#include "context/app_context.h"

#include <map>

namespace velorin::context {
namespace {

std::map<std::string, std::vector<std::uint8_t>> served(const webhost::AssetProvider* provider) {
    std::map<std::string, std::vector<std::uint8_t>> out;
    if (provider)
        provider->iterate([&](std::string_view key, std::vector<std::uint8_t> bytes) {
            out.emplace(std::string(key), std::move(bytes));
        });
    return out;
}

}  // namespace

bool operator==(const AppContext& a, const AppContext& b) {
    // Presence is compared before content because served() gives an empty map both for a missing
    // provider and for one without assets.
    return a.manifest == b.manifest && a.default_window_icon == b.default_window_icon &&
           a.app_icon == b.app_icon && a.package_info == b.package_info && a.pattern == b.pattern &&
           a.authority == b.authority && a.module_scripts == b.module_scripts &&
           (a.assets != nullptr) == (b.assets != nullptr) &&
           served(a.assets.get()) == served(b.assets.get());
}

}  // namespace velorin::context
