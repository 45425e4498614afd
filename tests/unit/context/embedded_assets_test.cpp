/*
 * Checks that the asset provider serves a single page, /index.html, with the same bytes the
 * generator left in the build directory. The expected text is read from that file at run time, so
 * the generated output must still be there when the tests run. Lookup takes the exact key, and an
 * entry whose data cannot be unpacked gives an empty result, just as an unknown key does.
 */
#include "context/embedded_assets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace velorin::context {
namespace {

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string rendered_page() {
    // The generator writes the page it embedded beside the generated tables.
    std::ifstream in(VELORIN_BINARY_DIR "/generated/velorin_context/index.html", std::ios::binary);
    // A file that cannot be opened yields an empty string, so the comparison with the served page
    // fails.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(EmbeddedAssets, ServeTheConnectingPage) {
    EmbeddedAssetProvider provider(embedded_asset_tables());
    auto page = provider.get("/index.html");
    ASSERT_TRUE(page);
    const std::string html = text(*page);
    EXPECT_TRUE(html.starts_with("<!doctype html>\r\n"));
    EXPECT_TRUE(html.ends_with("</html>\r\n"));
    EXPECT_EQ(html, rendered_page());
    EXPECT_EQ(std::count(html.begin(), html.end(), '\n'), 7);
    EXPECT_EQ(std::count(html.begin(), html.end(), '\r'), 7);
    EXPECT_NE(html.find("<html lang=\"zh-CN\">"), std::string::npos);
    // Spelled as UTF-8 byte escapes, so the match does not depend on the source encoding the
    // compiler assumes.
    EXPECT_NE(html.find("\xE6\xAD\xA3\xE5\x9C\xA8\xE8\xBF\x9E\xE6\x8E\xA5 "), std::string::npos);  // 正在连接
    EXPECT_NE(html.find("<title>Velorin</title>"), std::string::npos);
    EXPECT_NE(html.find("try{location.replace('"), std::string::npos);
    // Nothing is loaded from elsewhere.
    for (const char* external : {"<link", "src=", "@import", "url("}) EXPECT_EQ(html.find(external), std::string::npos);
}

TEST(EmbeddedAssets, TheMapItselfKnowsOnlyTheExactKey) {
    EmbeddedAssetProvider provider(embedded_asset_tables());
    // Neither "/" nor a key without its leading slash falls back to the page.
    for (const char* key : {"/", "index.html", "/index", "/missing", ""}) EXPECT_FALSE(provider.get(key)) << key;
    int seen = 0;
    provider.iterate([&](std::string_view key, std::vector<std::uint8_t> bytes) {
        ++seen;
        EXPECT_EQ(key, "/index.html");
        EXPECT_FALSE(bytes.empty());
    });
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(provider.csp_hashes("/index.html").empty());
}

TEST(EmbeddedAssets, ACorruptStreamCountsAsAbsent) {
    static constexpr std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x12};
    static constexpr base::PerfectHashMap::Displacement disps[] = {{0, 0}};
    // The key asked for is listed here, so the miss is down to the bytes.
    static constexpr base::PerfectHashMap::Entry entries[] = {{"/index.html", garbage}};
    static constexpr base::PerfectHashMap map{1, disps, entries};
    EmbeddedAssetProvider provider(AssetTables{&map, nullptr, nullptr});
    EXPECT_FALSE(provider.get("/index.html"));
}

}  // namespace
}  // namespace velorin::context
