// Claiming the web engine's requests for the custom schemes: which scheme a request belongs to,
// the request record its handler gets, and the answer for a request that cannot be read.
//
// The engines address a custom scheme differently (see local_origin.h): one sends
// http(s)://<name>.localhost/..., the other <name>://localhost/... Handlers always see the
// scheme's own form, <name>://...
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "webhost/http_message.h"
#include "webhost/local_origin.h"

namespace velorin::webhost {

// A request as the engine hands it over.
struct EngineRequest {
    std::string address;
    std::string method;
    HttpHeaders headers;
    std::vector<std::uint8_t> body;
};

// How the engine addresses the custom schemes of one web view.
struct SchemeAddressing {
    SchemeForm form = SchemeForm::SchemeHost;
    // HostSuffix form only: the schemes are reached over https rather than http.
    bool use_https = false;
};

// The first of `schemes` whose engine-side prefix starts `address`: "http(s)://<name>." in the
// host-suffix form (so every host that begins with the name and a dot is claimed), "<name>://" in
// the scheme-host form. Nothing when no scheme claims it; the engine then loads it itself.
std::optional<std::string> claiming_scheme(std::string_view address,
                                           std::span<const std::string> schemes,
                                           SchemeAddressing addressing);

// The address in the scheme's own form. In the host-suffix form every occurrence of the
// engine-side prefix becomes "<name>://"; in the scheme-host form the address already is the
// scheme's own.
std::string internal_address(std::string_view address, std::string_view scheme,
                             SchemeAddressing addressing);

// The handler's request record, after checking the method (an RFC 9110 token, section 9.1), the
// header names (tokens, section 5.1), the header values (no control characters but tab,
// section 5.5) and the address (visible ASCII only).
Result<HttpRequest> make_scheme_request(EngineRequest request, std::string_view scheme,
                                        SchemeAddressing addressing);

struct ClaimedRequest {
    std::string scheme;
    // The request record, or why it could not be built (answer with bad_request_response).
    Result<HttpRequest> request;
};

// claiming_scheme, then make_scheme_request. Nothing when no scheme claims the address.
std::optional<ClaimedRequest> claim_request(EngineRequest request,
                                            std::span<const std::string> schemes,
                                            SchemeAddressing addressing);

// The immediate answer to a request that could not be read: 400 "Bad Request", the error text in
// place of the header block (its control characters as spaces), no body.
EngineResponse bad_request_response(const Error& error);

// The answer for a request of ours that its handler let go unanswered (a bridge call with a wrong
// invoke key, a request the stopping loop no longer took), for engines that cannot fail a
// request and would otherwise load its address from the network themselves: 500 "Internal Server
// Error", no headers, no body. Without an Access-Control-Allow-Origin header a page's fetch fails
// as it does where the engine fails the request itself.
EngineResponse unanswered_response();

}  // namespace velorin::webhost
