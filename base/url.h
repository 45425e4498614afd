// URLs as the WHATWG URL Standard (https://url.spec.whatwg.org/) defines them: the basic URL
// parser, host parsing (domains, IPv4, IPv6, opaque hosts), relative resolution and serialization.
// Security decisions (which pages count as local) rest on this parser agreeing with browsers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velorin::base {

// A parsed URL record (URL Standard section 4.1). Every component is already in its serialized,
// percent-encoded form.
struct Url {
    std::string scheme;  // lowercase, without ':'
    std::string username;
    std::string password;
    // Serialized host: a domain, dotted IPv4, "[v6]" or an opaque host. May be "" for file: and
    // for a non-special URL written with an empty authority ("sc:///x"). Absent when the URL has
    // no authority at all ("mailto:x", "sc:/x").
    std::optional<std::string> host;
    std::optional<uint16_t> port;  // absent when not given or equal to the scheme's default
    // Serialized path: "/a/b" for a list path, the text itself for an opaque path. This is what a
    // browser's `pathname` shows (without the "/." that href may add, section 4.5).
    std::string path;
    bool opaque_path = false;
    std::optional<std::string> query;     // without the '?'
    std::optional<std::string> fragment;  // without the '#'

    // The URL serializer (section 4.5).
    std::string href() const;
    // The serialization of the URL's origin (section 4.7, HTML's "serialization of an origin"):
    // "scheme://host[:port]" for http, https, ws, wss and ftp; for blob: the origin of the URL in
    // its path when that is http or https; "null" otherwise (opaque origins, including file:).
    std::string origin_serialization() const;
    // The host followed by ":" and the port when there is one; "" without a host.
    std::string host_with_port() const;
    // http, https, ws, wss, ftp and file.
    bool is_special() const;
    // 80, 443, 80, 443, 21 for the special schemes that have one; absent for file: and others.
    static std::optional<uint16_t> default_port(std::string_view scheme);

    friend bool operator==(const Url&, const Url&) = default;
};

// Messages of the Parse errors parse_url returns: one per kind of defect.
inline constexpr std::string_view kUrlErrorNoBase = "relative URL without a base";
inline constexpr std::string_view kUrlErrorEmptyHost = "empty host";
inline constexpr std::string_view kUrlErrorInvalidPort = "invalid port number";
inline constexpr std::string_view kUrlErrorInvalidIpv4 = "invalid IPv4 address";
inline constexpr std::string_view kUrlErrorInvalidIpv6 = "invalid IPv6 address";
inline constexpr std::string_view kUrlErrorInvalidDomainCharacter = "invalid domain character";
inline constexpr std::string_view kUrlErrorInvalidHostCharacter = "invalid host character";
inline constexpr std::string_view kUrlErrorIdna = "IDNA failure";

// The basic URL parser (section 4.4) without state override: parses `input` as an absolute URL,
// or relative to `base` when one is given. Input that is not valid UTF-8 is first decoded with
// U+FFFD replacement, as a browser's string conversion would. Failures are ErrorKind::Parse errors
// whose message is one of the kUrlError texts above.
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

// How the host parser reads a host: as the host of a special scheme (domain, IPv4 or IPv6), or
// as the opaque host of any other scheme.
enum class HostKind { Special, Opaque };

// The host parser (section 3.5) on its own: the serialized host of `input`.
Result<std::string> parse_host(std::string_view input, HostKind kind = HostKind::Special);

}  // namespace velorin::base
