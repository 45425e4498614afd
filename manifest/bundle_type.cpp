#include "manifest/bundle_type.h"

#include <array>

namespace velorin::manifest {

// Referenced only through package_type(), yet it must stay whole in the file for the packaging
// step to find, hence `used`.
[[gnu::used]] extern const char kPackageTypeMarker[kPackageTypeMarkerLength + 1] =
    "__VELORIN_SHELL_PACKAGE_NSS";
static_assert(sizeof(kPackageTypeMarker) == kPackageTypeMarkerLength + 1);

namespace {

struct PackageCode {
    std::string_view code;
    std::string_view type;
};

constexpr PackageCode kPackageCodes[] = {
    {"DEB", "deb"}, {"RPM", "rpm"}, {"APP", "appimage"}, {"MSI", "msi"}, {"NSS", "nsis"},
};

}  // namespace

std::optional<std::string_view> package_type_from_marker(std::string_view marker) {
    if (marker.size() != kPackageTypeMarkerLength)
        return std::nullopt;
    std::string_view code = marker.substr(kPackageTypeMarkerLength - 3);
    for (const auto& entry : kPackageCodes)
        if (entry.code == code)
            return entry.type;
    return std::nullopt;
}

std::optional<std::string_view> package_type() {
    // The bytes are read through volatile: the packaging step rewrites them in the file after
    // the build, so the compiler must not answer from the initial value it can see here. A
    // rewritten marker that ends early (a NUL inside) has another length and names nothing.
    const volatile char* bytes = kPackageTypeMarker;
    std::array<char, kPackageTypeMarkerLength + 1> copy{};
    std::size_t length = 0;
    while (length < copy.size() && (copy[length] = bytes[length]) != '\0')
        ++length;
    return package_type_from_marker(std::string_view(copy.data(), length));
}

}  // namespace velorin::manifest
