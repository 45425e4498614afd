/*
 * Decides whether an engine request belongs to one of the given schemes and turns it into a
 * checked record with the address in the scheme's own form. claim_request matches first, so a
 * foreign address yields nothing, while a matching but malformed request yields a claim that holds
 * an error. Matching and rewriting share engine_prefix, so both look for the same text. The two
 * response builders supply answers for requests that get none from a handler.
 */
#include "webhost/scheme_claim.h"

#include <algorithm>

#include "base/http_token.h"

namespace velorin::webhost {
namespace {

std::string engine_prefix(std::string_view scheme, SchemeAddressing addressing) {
    if (addressing.form == SchemeForm::SchemeHost)
        return std::string(scheme) + "://";
    return std::string(addressing.use_https ? "https" : "http") + "://" + std::string(scheme) + ".";
}

// RFC 9110, section 5.5: field-vchar, obs-text, space and tab; no other control character.
bool is_field_value(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, bytes above 0x7F would be negative and fail the range test; as
        // unsigned they pass as obs-text.
        const auto b = static_cast<unsigned char>(c);
        return b == '\t' || (b >= 0x20 && b != 0x7F);
    });
}

bool is_address(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b > 0x20 && b < 0x7F;
    });
}

}  // namespace

std::optional<std::string> claiming_scheme(std::string_view address,
                                           std::span<const std::string> schemes,
                                           SchemeAddressing addressing) {
    for (const std::string& scheme : schemes)
        if (address.starts_with(engine_prefix(scheme, addressing)))
            return scheme;
    return std::nullopt;
}

std::string internal_address(std::string_view address, std::string_view scheme,
                             SchemeAddressing addressing) {
    if (addressing.form == SchemeForm::SchemeHost)
        return std::string(address);
    const std::string prefix = engine_prefix(scheme, addressing);
    const std::string replacement = std::string(scheme) + "://";
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = address.find(prefix, from)) != std::string_view::npos;
         from = at + prefix.size()) {
        out.append(address, from, at - from);
        out += replacement;
    }
    out.append(address, from);
    return out;
}

Result<HttpRequest> make_scheme_request(EngineRequest request, std::string_view scheme,
                                        SchemeAddressing addressing) {
    // The first failing check decides the error. All checks run before the fields are moved out
    // below, since both they and their messages read the request.
    if (!base::is_token(request.method))
        return fail(ErrorKind::InvalidInput, "invalid HTTP method: " + request.method);
    for (const HttpHeader& h : request.headers) {
        // The name is checked before the value, so the value's error message can quote a name
        // known to be a token.
        if (!base::is_token(h.name))
            return fail(ErrorKind::InvalidInput, "invalid HTTP header name: " + h.name);
        if (!is_field_value(h.value))
            return fail(ErrorKind::InvalidInput, "invalid HTTP header value for " + h.name);
    }
    if (!is_address(request.address))
        return fail(ErrorKind::InvalidInput, "invalid request address: " + request.address);

    HttpRequest out;
    out.method = std::move(request.method);
    out.uri = internal_address(request.address, scheme, addressing);
    out.headers = std::move(request.headers);
    out.body = std::move(request.body);
    return out;
}

std::optional<ClaimedRequest> claim_request(EngineRequest request,
                                            std::span<const std::string> schemes,
                                            SchemeAddressing addressing) {
    std::optional<std::string> scheme = claiming_scheme(request.address, schemes, addressing);
    if (!scheme)
        return std::nullopt;
    Result<HttpRequest> record = make_scheme_request(std::move(request), *scheme, addressing);
    // The scheme is moved only now, because the call above still reads it through a view.
    return ClaimedRequest{std::move(*scheme), std::move(record)};
}

EngineResponse bad_request_response(const Error& error) {
    EngineResponse out;
    out.status = 400;
    out.reason = "Bad Request";
    // The text repeats what could not be read (a method, a header name): no control character of
    // it may reach the header block, where a line break would start a header of the request's own.
    out.header_block = error.display();
    // The cast keeps bytes above 0x7F unchanged where char is signed; a method "G\nT" quoted in
    // the text shows as "G T".
    for (char& c : out.header_block)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return out;
}

EngineResponse unanswered_response() {
    EngineResponse out;
    out.status = 500;
    out.reason = std::string(reason_phrase(500));
    return out;
}

}  // namespace velorin::webhost
