// libFuzzer target for local-content path resolution (webhost/local_content.h): the requested
// path of an address, its percent-decoding, the asset key and the fallbacks, and the response.
//
// Input: the address of one request to the local scheme. When the first byte is '/', the address
// is "velorin://localhost" followed by the input, so that most inputs reach the resolution;
// otherwise the input is the whole address. The assets are a small fixed set. Beyond "no crash",
// the target checks:
//   - the requested path is the address's own text after the local origin, before "?" or "#";
//   - the decoded path equals a reference decoding (%XX to bytes, then invalid UTF-8 replaced);
//   - an asset key starts with "/", holds no empty or "." component and no backslash, and is
//     its own key again;
//   - a found asset is one of the provider's, under the first key of the fallback order that
//     exists (the index always does); the request is answered 200 with those bytes;
//   - every header of the answer is sendable, and the header block has one line per header.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/percent_encoding.h"
#include "fuzz/fuzz_check.h"
#include "webhost/local_content.h"

namespace {

using velorin::fuzz::check;
using namespace velorin::webhost;

class Assets final : public AssetProvider {
  public:
    Assets() {
        for (const char* key : {"/index.html", "/app.js", "/style.css", "/docs.html",
                                "/docs/index.html", "/docs/guide/index.html", "/a b.svg",
                                "/%41.txt", "/caf\xc3\xa9.json", "/data/x.bin", "/..",
                                "/\xef\xbf\xbd.txt"}) {
            const std::string text = std::string("<!-- ") + key + " -->";
            m_files[key] = std::vector<std::uint8_t>(text.begin(), text.end());
        }
    }
    void setup() override {}
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
        const auto it = m_files.find(std::string(key));
        if (it == m_files.end())
            return std::nullopt;
        return it->second;
    }
    void iterate(const std::function<void(std::string_view, std::vector<std::uint8_t>)>& visit)
        const override {
        for (const auto& [key, bytes] : m_files)
            visit(key, bytes);
    }
    std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }
    bool has(const std::string& key) const { return m_files.contains(key); }

  private:
    std::map<std::string, std::vector<std::uint8_t>> m_files;
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string reference_decode(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return velorin::base::utf8_lossy(bytes);
}

void check_key(std::string_view path) {
    const std::string key = asset_key(path);
    check(key.starts_with('/'), "an asset key starts with a slash", key);
    check(key.find('\\') == std::string::npos, "an asset key holds no backslash", key);
    check(key == "/" || (!key.ends_with('/') && key.find("//") == std::string::npos),
          "an asset key holds no empty component", key);
    check(key.find("/./") == std::string::npos && !key.ends_with("/."),
          "an asset key holds no '.' component", key);
    check(asset_key(key) == key, "an asset key is its own key", key);
}

void check_headers(const HttpResponse& response) {
    const EngineResponse engine = to_engine_response(response);
    std::size_t lines = 0;
    for (const char c : engine.header_block)
        lines += c == '\n';
    check(lines == engine.headers.size(), "one header line per header", engine.header_block);
    for (const HttpHeader& h : engine.headers)
        check(is_sendable_header_value(h.value), "every header sent is sendable", h.value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Assets assets;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string prefix = "velorin://localhost";
    const std::string address = input.starts_with('/') ? prefix + std::string(input) : std::string(input);

    const std::string requested = request_path(address);
    const std::string_view before_query =
        std::string_view(address).substr(0, address.find_first_of("?#"));
    if (before_query.starts_with(prefix))
        check(requested == before_query.substr(prefix.size()), "the requested path is the address's own",
              address);
    else
        check(requested.empty(), "an address off the local origin requests nothing", address);

    check_key(requested);
    check_key(input);

    std::vector<std::string> fallbacks;
    auto resolved = resolve_asset(assets, requested, [&](std::string_view line) {
        fallbacks.emplace_back(line);
    });
    std::string_view trimmed = requested;
    if (trimmed.ends_with('/'))
        trimmed.remove_suffix(1);
    std::string path = reference_decode(trimmed);
    if (path.empty())
        path = "index.html";
    else if (path.front() == '/')
        path.erase(0, 1);
    std::string expected_key;
    for (const std::string& candidate :
         {asset_key(path), asset_key(path + ".html"), asset_key(path + "/index.html"),
          std::string("/index.html")}) {
        if (assets.has(candidate)) {
            expected_key = candidate;
            break;
        }
    }
    check(resolved.has_value(), "the fallback index always exists", requested);
    check(resolved->path == path, "the decoded path differs from the reference",
          resolved->path + " vs " + path);
    check(resolved->key == expected_key, "the asset found is not the first that exists",
          resolved->key + " vs " + expected_key);
    check(resolved->bytes == *assets.get(expected_key), "the asset's bytes", resolved->key);

    LocalContentOptions options;
    options.csp = velorin::manifest::Csp{std::string("default-src 'self'")};
    const LocalContentHandler handler(assets, options);
    HttpRequest request{"GET", address, {}, {}};
    const HttpResponse response = handler.handle(request);
    check(response.status == 200 && response.body == resolved->bytes,
          "the request is answered 200 with the asset", address);
    check_headers(response);
    return 0;
}
