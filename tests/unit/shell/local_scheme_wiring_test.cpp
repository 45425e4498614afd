// Every web view the shell creates carries the local content scheme, answering from the
// application's asset provider with the local origin of the backend's form.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "shell/app.h"
#include "tests/support/test_context.h"
#include "tests/support/fake_backend.h"
#include "webhost/local_origin.h"

namespace velorin::shell {
namespace {

// Holds one asset under the key "/index.html" and answers nothing for other keys, so a page served
// for another path must have come through the handler's fallback to the index page.
class OnePageProvider final : public webhost::AssetProvider {
  public:
    void setup() override {}
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
        if (key != "/index.html")
            return std::nullopt;
        return std::vector<std::uint8_t>(kPage.begin(), kPage.end());
    }
    void iterate(
        const std::function<void(std::string_view, std::vector<std::uint8_t>)>&) const override {}
    std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }

    static constexpr std::string_view kPage = "<!doctype html><p>local</p>";
};

TEST(LocalSchemeWiring, TheWebViewRecordServesTheAssetsUnderTheLocalOrigin) {
    auto context =
        velorin::testing::test_context();
    context.assets = std::make_unique<OnePageProvider>();
    App app(std::move(context), BuilderSettings{"key", "", nullptr});
    // The fake is built from the app, so the app has to exist first. The raw pointer is taken
    // before ownership moves into create_event_loop, and the rest of the test reaches the fake
    // through it.
    auto fake = std::make_unique<testing::FakeBackend>(app);
    testing::FakeBackend* backend = fake.get();
    // The process id keeps test processes that run at the same time from sharing, and deleting,
    // one directory.
    const auto data_dir = std::filesystem::temp_directory_path() /
                          ("velorin-local-scheme-test-" + std::to_string(::getpid()));
    backend->data_dir = data_dir.string();
    ASSERT_TRUE(app.create_event_loop(std::move(fake)));

    auto id = app.create_window(app.manager().manifest().app.windows.front());
    // Removed before the assertion on id: a failing ASSERT returns from the test at once and would
    // leave the directory behind.
    std::filesystem::remove_all(data_dir);
    ASSERT_TRUE(id) << id.error().message;
    const webhost::WebViewRecord& record = backend->webviews.at(*id);
    ASSERT_EQ(record.custom_schemes.count(std::string(webhost::kLocalScheme)), 1u);

    std::optional<webhost::HttpResponse> answer;
    // The handler is called directly and answer is read right afterwards, so the reply has to
    // arrive before the call returns.
    record.custom_schemes.at(std::string(webhost::kLocalScheme))(
        webhost::HttpRequest{"GET", "velorin://localhost/some/route", {}, {}},
        [&](webhost::HttpResponse response) { answer = std::move(response); });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // The fake backend is a Linux one: the scheme-host form of the origin.
    EXPECT_EQ(webhost::find_header(answer->headers, "Access-Control-Allow-Origin"),
              "velorin://localhost");
    EXPECT_EQ(webhost::find_header(answer->headers, "Content-Type"), "text/html");
    EXPECT_EQ(std::string(answer->body.begin(), answer->body.end()), OnePageProvider::kPage);
}

}  // namespace
}  // namespace velorin::shell
