#include "base/semver.h"

#include <gtest/gtest.h>

namespace velorin::base {
namespace {

TEST(SemVer, ParsesThePlainVersion) {
    auto v = parse_semver("1.0.0");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->minor, 0u);
    EXPECT_EQ(v->patch, 0u);
    EXPECT_TRUE(v->pre_release.empty());
    EXPECT_TRUE(v->build.empty());
    EXPECT_EQ(v->to_string(), "1.0.0");
}

TEST(SemVer, ParsesPreReleaseAndBuild) {
    auto v = parse_semver("2.10.3-rc.1+build.5.x-y");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1"}));
    EXPECT_EQ(v->build, (std::vector<std::string>{"build", "5", "x-y"}));
    EXPECT_EQ(v->to_string(), "2.10.3-rc.1+build.5.x-y");
    // Leading zeros are fine in build metadata, not in pre-release numbers.
    EXPECT_TRUE(parse_semver("1.0.0+001"));
    EXPECT_FALSE(parse_semver("1.0.0-01"));
}

TEST(SemVer, RefusesWhatIsNotAVersion) {
    for (const char* text : {"", "1", "1.0", "1.0.0.0", "v1.0.0", "01.0.0", "1.0.0-", "1.0.0+",
                             "1..0", "1.0.0-a..b", "1.0.x", " 1.0.0", "1.0.0 ",
                             "18446744073709551616.0.0"}) {
        EXPECT_FALSE(parse_semver(text)) << text;
    }
}

}  // namespace
}  // namespace velorin::base
