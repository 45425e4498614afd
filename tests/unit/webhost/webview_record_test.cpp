#include "webhost/webview_record.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace velorin::webhost {
namespace {

manifest::AppManifest app_manifest() {
    manifest::AppManifest m;
    m.identity.identifier = "com.marrowby.velorin";
    return m;
}

TEST(StartAddress, ResolvesEachKindOfWindowUrl) {
    struct Case {
        std::string url;
        SchemeForm form;
        bool https;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"https://app.example.com/", SchemeForm::SchemeHost, false, "https://app.example.com/"},
        {"index.html", SchemeForm::SchemeHost, false, "velorin://localhost/"},
        {"index.html", SchemeForm::HostSuffix, false, "http://velorin.localhost/"},
        {"index.html", SchemeForm::HostSuffix, true, "https://velorin.localhost/"},
        {"settings/page.html", SchemeForm::HostSuffix, false, "http://velorin.localhost/settings/page.html"},
        {"custom://thing/x", SchemeForm::HostSuffix, false, "custom://thing/x"},
        {"about:blank", SchemeForm::HostSuffix, false, std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = resolve_start_address(manifest::classify_window_url(c.url), c.form, c.https);
        ASSERT_TRUE(got) << c.url;
        EXPECT_EQ(*got, c.expected) << c.url;
    }
}

TEST(StartAddress, RefusesDataUrls) {
    auto got = resolve_start_address(manifest::classify_window_url("data:text/html,<p>x</p>"),
                                     SchemeForm::HostSuffix, false);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, ErrorKind::Unsupported);
}

TEST(DataDirectory, FollowsTheFolderRules) {
    namespace fs = std::filesystem;
    manifest::WindowDefinition d;
    const fs::path base = fs::temp_directory_path() / "local-data";
    EXPECT_EQ(resolve_data_directory(d, app_manifest(), base.string()),
              (base / "com.marrowby.velorin").string());
    const fs::path absolute = fs::temp_directory_path() / "profile";
    d.data_directory = absolute.string();
    EXPECT_EQ(resolve_data_directory(d, app_manifest(), base.string()), absolute.string());
    d.data_directory = "profiles/a";
    EXPECT_EQ(resolve_data_directory(d, app_manifest(), base.string()),
              (base / "main" / "profiles/a").string());
    d.data_directory = "../elsewhere";
    EXPECT_EQ(resolve_data_directory(d, app_manifest(), base.string()), "../elsewhere");
}

TEST(WebViewRecord, CarriesTheWebViewFieldsAndNeverDevtools) {
    manifest::WindowDefinition d;
    d.devtools = true;
    d.incognito = true;
    d.user_agent = "UA";
    d.javascript_disabled = true;
    auto r = make_webview_record(d, app_manifest(), "/data", SchemeForm::SchemeHost);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->devtools);
    EXPECT_TRUE(r->incognito);
    EXPECT_EQ(r->user_agent, "UA");
    EXPECT_TRUE(r->javascript_disabled);
    EXPECT_EQ(r->start_address, "velorin://localhost/");
}

}  // namespace
}  // namespace velorin::webhost
