// libFuzzer target for the URL parser and the percent-encoding helpers.
//
// Input: the first byte picks the mode. Odd: the rest is "base\ninput" and the input is parsed
// against the base. Even: the rest is parsed on its own. Whatever parses must serialize to ASCII
// without controls, and the serialization must parse back to an equal record with the same
// serialization, which the URL Standard guarantees for its parser's output (section 4.5).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/percent_encoding.h"
#include "base/url.h"

namespace {

using velorin::base::Url;

[[noreturn]] void failure(const char* what, std::string_view a, std::string_view b) {
    std::fprintf(stderr, "%s\n  first:  \"%.*s\"\n  second: \"%.*s\"\n", what,
                 static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()), b.data());
    std::abort();
}

void check_parsed(const Url& url) {
    const std::string href = url.href();
    for (char c : href)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            failure("href holds a control or non-ASCII byte", href, "");
    auto again = velorin::base::parse_url(href);
    if (!again)
        failure("href does not parse again", href, again.error().message);
    if (again->href() != href)
        failure("href changes when parsed again", href, again->href());
    if (!(*again == url))
        failure("href parses to a different record", href, again->href());
    (void)url.origin_serialization();
    (void)url.host_with_port();
}

void check_percent_encoding(std::string_view data) {
    using velorin::base::EncodeSet;
    // Every set from Component on contains '%', so decoding undoes encoding exactly.
    for (EncodeSet set : {EncodeSet::Component, EncodeSet::FormUrlencoded}) {
        const std::string encoded = velorin::base::percent_encode(data, set);
        const std::string decoded = velorin::base::percent_decode_bytes(encoded);
        if (decoded != data)
            failure("percent-encoding does not round-trip", data, decoded);
    }
    const std::string lossy = velorin::base::utf8_lossy(data);
    if (!velorin::base::is_valid_utf8(lossy))
        failure("utf8_lossy left invalid UTF-8", data, lossy);
    if (velorin::base::is_valid_utf8(data) && lossy != data)
        failure("utf8_lossy changed valid UTF-8", data, lossy);
    (void)velorin::base::percent_decode_utf8_lossy(data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const bool relative = (data[0] & 1) != 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

    check_percent_encoding(rest);
    if (relative) {
        const size_t newline = rest.find('\n');
        if (newline == std::string_view::npos)
            return 0;
        auto base = velorin::base::parse_url(rest.substr(0, newline));
        if (!base)
            return 0;
        check_parsed(*base);
        auto url = velorin::base::parse_url(rest.substr(newline + 1), &*base);
        if (url)
            check_parsed(*url);
    } else {
        auto url = velorin::base::parse_url(rest);
        if (url)
            check_parsed(*url);
    }
    return 0;
}
