// The package information that the application commands answer from.
#pragma once

#include <string>
#include <string_view>

#include "base/semver.h"

namespace velorin::manifest {

struct PackageInfo {
    std::string name;  // the product name
    base::SemVer version;
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;  // "app"
    friend bool operator==(const PackageInfo&, const PackageInfo&) = default;
};

}  // namespace velorin::manifest
