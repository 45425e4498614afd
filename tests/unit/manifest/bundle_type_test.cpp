/*
 * Checks how the last three characters of a marker select a package type, for example MSI giving
 * "msi" and NSS giving "nsis". The marker must have exactly the expected length, but the text
 * before the code is not compared. A wrong length or an unknown code gives no value.
 */
#include "manifest/bundle_type.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace velorin::manifest {
namespace {

std::string marker_with(std::string_view code) {
    return std::string(kPackageTypeMarker, kPackageTypeMarkerLength - 3) + std::string(code);
}

TEST(PackageType, EachCodeNamesItsPackageType) {
    struct Case {
        const char* code;
        const char* type;
    } cases[] = {
        {"DEB", "deb"}, {"RPM", "rpm"}, {"APP", "appimage"}, {"MSI", "msi"}, {"NSS", "nsis"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(package_type_from_marker(marker_with(c.code)), c.type) << c.code;
}

TEST(PackageType, OnlyTheLengthAndTheCodeCount) {
    // Another prefix of the same length still names its code.
    EXPECT_EQ(package_type_from_marker("xxxxxxxxxxxxxxxxxxxxxxxxMSI"), "msi");
    // The explicit length of 3 keeps the NUL in the last code, which would otherwise be cut to two
    // characters.
    for (const char* code : {"XYZ", "nss", "NSI", "   ", "NS\0"})
        EXPECT_EQ(package_type_from_marker(marker_with(std::string_view(code, 3))), std::nullopt)
            << code;
    // Lengths 0, 3, 26, 28 and 28, against the required 27.
    for (std::string marker : {std::string(), std::string("NSS"), marker_with("NSS").substr(1),
                               marker_with("NSS") + "S", "x" + marker_with("NSS")})
        EXPECT_EQ(package_type_from_marker(marker), std::nullopt) << marker;
}

TEST(PackageType, ThisExecutableIsPreparedForTheWindowsInstaller) {
    EXPECT_EQ(std::strlen(kPackageTypeMarker), kPackageTypeMarkerLength);
    EXPECT_EQ(std::string_view(kPackageTypeMarker).substr(24), "NSS");
    EXPECT_EQ(package_type(), "nsis");
}

}  // namespace
}  // namespace velorin::manifest
