// Semantic Versioning 2.0.0 (semver.org): MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD].
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velorin::base {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers after '-'
    std::vector<std::string> build;        // dot-separated identifiers after '+'

    std::string to_string() const;
    friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Strict: no leading 'v', no leading zeros in numeric parts, no empty identifiers.
Result<SemVer> parse_semver(std::string_view text);

}  // namespace velorin::base
