// The package-type marker: a 27-byte text in the executable's read-only data, made of a fixed
// 24-byte prefix ("__VELORIN_SHELL_PACKAGE_") and a three-letter code at its end. A packaging step
// finds the prefix in the built file and writes over the code the kind of package it makes; the
// program reads the code back at run time to tell which package it was installed from.
//
// Codes: DEB -> "deb", RPM -> "rpm", APP -> "appimage", MSI -> "msi", NSS -> "nsis". This
// executable is built for the Windows installer, so its code is NSS.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace velorin::manifest {

inline constexpr std::size_t kPackageTypeMarkerLength = 27;

// The marker itself, NUL-terminated. It is the only copy of the prefix in the program, so that
// a search for the prefix finds exactly one place to patch.
extern const char kPackageTypeMarker[kPackageTypeMarkerLength + 1];

// The package type a marker names: nothing for a text of another length or an unknown code.
// The prefix is not compared; only the length and the code carry meaning.
std::optional<std::string_view> package_type_from_marker(std::string_view marker);

// The package type of this executable, from its marker as it stands in memory.
std::optional<std::string_view> package_type();

}  // namespace velorin::manifest
