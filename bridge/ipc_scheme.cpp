/*
 * Carries bridge calls that pages send as HTTP-style requests on a custom scheme.
 * handle_ipc_request answers preflights and bad methods itself; a POST is decoded from path,
 * headers and body into an InvokeRequest and handed to bridge::decide with a one-shot responder.
 * The answer comes back through ipc_answer, which turns it into a response. A request that cannot
 * be decoded gets a plain-text 500, whereas a command's failure travels as status 200 with the
 * response-status header set to "error". Both kinds of answer carry the CORS headers.
 */
#include "bridge/ipc_scheme.h"

#include <cctype>

#include "base/http_token.h"
#include "base/percent_encoding.h"
#include "base/url.h"
#include "bridge/names.h"
#include "bridge/wire_format.h"
#include "bridge/bridge.h"

namespace velorin::bridge {

namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";
constexpr std::string_view kJson = "application/json";

// ---- media types (RFC 9110, section 8.3.1)
// -------------------------------------------------------

class MediaTypeReader {
  public:
    // Keeps only a view, so the text must outlive the reader.
    explicit MediaTypeReader(std::string_view text) : m_text(text) {}

    // The media type's essence ("type/subtype", lower case), when the whole text is a media type:
    // type "/" subtype *( OWS ";" OWS [ parameter ] ).
    std::optional<std::string> essence() {
        // Worked example: `Application/JSON; charset=utf-8` reads type and subtype, takes ';',
        // accepts the parameter and yields "application/json". A malformed parameter fails the
        // whole text, even though parameters are not part of the result.
        skip_ows();
        const std::string_view type = token();
        if (type.empty() || !take('/'))
            return std::nullopt;
        const std::string_view subtype = token();
        if (subtype.empty())
            return std::nullopt;
        for (;;) {
            skip_ows();
            if (at_end())
                break;
            if (!take(';'))
                return std::nullopt;
            skip_ows();
            // Parameters may be empty, so `text/plain;` and `text/plain;;` are accepted; a second
            // ';' is left for the next round to take.
            if (at_end() || peek() == ';')
                continue;
            if (!parameter())
                return std::nullopt;
        }
        // Lower-cased because the caller compares the result with == against lower-case constants.
        std::string out;
        for (char c : type)
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out += '/';
        for (char c : subtype)
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    }

  private:
    bool at_end() const { return m_pos >= m_text.size(); }
    // Needs at_end() to be false; every caller tests that first.
    char peek() const { return m_text[m_pos]; }
    // Moves on only when the character matches, so a failed take leaves the position for another
    // attempt.
    bool take(char c) {
        if (at_end() || peek() != c)
            return false;
        ++m_pos;
        return true;
    }
    void skip_ows() {
        while (!at_end() && (peek() == ' ' || peek() == '\t'))
            ++m_pos;
    }
    std::string_view token() {
        const std::size_t start = m_pos;
        while (!at_end() && base::is_tchar(peek()))
            ++m_pos;
        return m_text.substr(start, m_pos - start);
    }
    // parameter-name "=" ( token / quoted-string ), section 5.6.6.
    bool parameter() {
        if (token().empty() || !take('='))
            return false;
        // An unquoted value needs at least one character, while a quoted one may be empty: `a=""`
        // passes and `a=` does not.
        if (!take('"'))
            return !token().empty();
        while (!at_end()) {
            // Read as unsigned so that bytes from 0x80 up pass the control-character tests below
            // instead of turning negative.
            const auto b = static_cast<unsigned char>(peek());
            ++m_pos;
            if (b == '"')
                return true;
            // The escaped character is consumed here, so `\"` does not end the string.
            if (b == '\\') {
                if (at_end())
                    return false;
                const auto q = static_cast<unsigned char>(peek());
                if (q != '\t' && (q < 0x20 || q == 0x7F))
                    return false;
                ++m_pos;
            } else if (b != '\t' && (b < 0x20 || b == 0x7F)) {
                return false;
            }
        }
        return false;  // no closing quote
    }

    std::string_view m_text;
    // Nothing resets this, so a reader is good for one call of essence().
    std::size_t m_pos = 0;
};

// ---- decoding
// ------------------------------------------------------------------------------------

std::unexpected<Error> decode_failure(std::string text) {
    return std::unexpected(Error{ErrorKind::InvalidInput, std::move(text)});
}

// The path of the request's address, without query or fragment.
std::string_view address_path(std::string_view uri) {
    std::string_view rest = uri;
    if (const std::size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
        rest.remove_prefix(scheme_end + 3);
        const std::size_t slash = rest.find('/');
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    return rest.substr(0, rest.find_first_of("?#"));
}

// Whether the URL parser would hand back `path` unchanged as the path of
// <scheme>://<authority><path>: printable ASCII outside the path percent-encode set (WHATWG URL,
// section 1.3), no backslash (a separator in special schemes), and no dot, written or as %2e,
// so no dot segments.
bool path_parses_to_itself(std::string_view path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
        // is unsigned, they fail the second.
        if (c <= 0x20 || c >= 0x7f)
            return false;
        // Or-ing with 0x20 folds 'E' to 'e', so %2E and %2e are both caught. Other escapes such as
        // %3A are allowed and stay encoded at this stage.
        if (c == '%' && i + 2 < path.size() && path[i + 1] == '2' && (path[i + 2] | 0x20) == 'e')
            return false;
        switch (c) {
            // Any dot is refused, not just dot segments. That costs a full parse for a path like
            // `/a.b`, but does not reject the address.
            case '"': case '<': case '>': case '`': case '{': case '}': case '\\': case '.':
                return false;
            default:
                break;
        }
    }
    return true;
}

// Deliberately narrow: an upper-case letter, user information or a bracketed host makes this
// false, and the address goes to the full parser.
bool simple_scheme_and_authority(std::string_view scheme, std::string_view authority) {
    if (scheme.empty() || authority.empty())
        return false;
    for (const char c : scheme)
        if (!(c >= 'a' && c <= 'z'))
            return false;
    for (const char c : authority)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':'))
            return false;
    return true;
}

std::string command_of(std::string_view uri) {
    // The engine hands over addresses like ipc://localhost/plugin%3Awindow%7Ctitle; for those the
    // path can be taken as written, without parsing the whole address.
    std::string path;
    const std::size_t scheme_end = uri.find("://");
    const std::size_t slash = scheme_end == std::string_view::npos ? std::string_view::npos
                                                                   : uri.find('/', scheme_end + 3);
    std::string_view written;
    if (slash != std::string_view::npos) {
        written = uri.substr(slash);
        written = written.substr(0, written.find_first_of("?#"));
    }
    if (slash != std::string_view::npos &&
        simple_scheme_and_authority(uri.substr(0, scheme_end),
                                    uri.substr(scheme_end + 3, slash - scheme_end - 3)) &&
        path_parses_to_itself(written))
        path = std::string(written);
    else if (Result<base::Url> url = base::parse_url(uri); url && !url->opaque_path)
        path = url->path;
    else
        path = std::string(address_path(uri));
    std::string_view command = path;
    // One slash is removed, and before decoding, so a command that itself starts with an encoded
    // slash (%2F) keeps it.
    if (command.starts_with('/'))
        command.remove_prefix(1);
    return base::percent_decode_utf8_lossy(command);
}

// A header that must be present and hold visible text.
Result<std::string_view> text_header(const webhost::HttpHeaders& headers, std::string_view name) {
    // Absent and unreadable headers fail with different messages, each naming the header. The
    // result is a view, so callers copy what they want to keep.
    const std::optional<std::string_view> value = webhost::find_header(headers, name);
    if (!value)
        return decode_failure("missing " + std::string(name) + " header");
    if (!is_visible_text(*value))
        return decode_failure(std::string(name) + " header value must be a string");
    return *value;
}

// Decodes the callback and error ids, which are both required; text that does not parse as a
// 32-bit decimal number is refused and never replaced by a default.
Result<std::uint32_t> id_header(const webhost::HttpHeaders& headers, std::string_view name) {
    const std::string_view text = VELORIN_TRY(text_header(headers, name));
    const std::optional<std::uint32_t> id = parse_u32_decimal(text);
    if (!id)
        return decode_failure(std::string(name) + " header value must be a numeric string");
    return *id;
}

// ---- answers
// -------------------------------------------------------------------------------------

webhost::HttpResponse with_cors(webhost::HttpResponse response) {
    // The wildcard lets pages of any origin read the answer. The status header has to be exposed
    // by name, or a cross-origin script could not see it and tell success from failure.
    response.headers.push_back({"Access-Control-Allow-Origin", "*"});
    response.headers.push_back(
        {"Access-Control-Expose-Headers", std::string(kResponseStatusHeader)});
    return response;
}

webhost::HttpResponse plain_text(std::uint16_t status, std::string_view text) {
    webhost::HttpResponse response;
    response.status = status;
    response.headers.push_back({"Content-Type", "text/plain"});
    response.body.assign(text.begin(), text.end());
    return with_cors(std::move(response));
}

// Answers at most once: the exchange empties m_respond before the call, so a second response is
// dropped, even one made while the first is being delivered.
class HttpResponder final : public Responder {
  public:
    explicit HttpResponder(webhost::SchemeResponder respond) : m_respond(std::move(respond)) {}
    void respond(InvokeResponse response) override {
        if (m_respond)
            std::exchange(m_respond, nullptr)(ipc_answer(std::move(response)));
    }

  private:
    webhost::SchemeResponder m_respond;
};

}  // namespace

// Checks run in a fixed order, and the first failure is the one reported: content type, invoke
// key, Origin, callback id, error id, then body. The key only has to be present and readable here;
// its value is passed on uncompared.
Result<InvokeRequest> decode_ipc_request(webhost::HttpRequest request) {
    InvokeRequest out;
    out.command = command_of(request.uri);

    // A request without a Content-Type header is treated as raw bytes. A header that is present
    // but unreadable or malformed is refused instead.
    std::string content_type(kOctetStream);
    if (const auto header = webhost::find_header(request.headers, "Content-Type")) {
        std::optional<std::string> essence;
        if (is_visible_text(*header))
            essence = MediaTypeReader(*header).essence();
        if (!essence)
            return decode_failure("unknown content type");
        content_type = std::move(*essence);
    }

    // Copied into the request, because the headers are moved out of at the end of this function.
    out.invoke_key = std::string(VELORIN_TRY(text_header(request.headers, kInvokeKeyHeader)));

    {
        const std::optional<std::string_view> origin =
            webhost::find_header(request.headers, "Origin");
        if (!origin)
            return decode_failure("missing Origin header");
        if (!is_visible_text(*origin))
            return decode_failure("Origin header value must be a string");
        Result<base::Url> url = base::parse_url(*origin);
        if (!url)
            return decode_failure("Origin header is not a valid URL");
        out.url = std::move(*url);
        out.url_text = std::string(*origin);
    }

    out.callback = VELORIN_TRY(id_header(request.headers, kCallbackHeader));
    out.error = VELORIN_TRY(id_header(request.headers, kErrorHeader));

    if (content_type == kOctetStream) {
        out.body = std::move(request.body);
    } else if (content_type == kJson) {
        // Empty text is not valid JSON, so a JSON call without a body counts as one with no
        // arguments, `{}`.
        if (request.body.empty()) {
            out.body = nlohmann::json::object();
        } else {
            const std::string_view text(reinterpret_cast<const char*>(request.body.data()),
                                        request.body.size());
            Result<nlohmann::json> json = parse_json_text(text);
            if (!json)
                return decode_failure(json.error().message);
            out.body = std::move(*json);
        }
    } else {
        return decode_failure("content type " + content_type + " is not implemented");
    }

    // A name given more than once keeps every value, joined as RFC 9110 section 5.3 allows.
    for (webhost::HttpHeader& header : request.headers) {
        // When the name is already in the map, try_emplace leaves its arguments unmoved, which is
        // why header.value can still be read below; emplace would not promise that. Values "1" and
        // "2" under one name become "1, 2". Names are compared as written, including case.
        auto [it, inserted] = out.headers.try_emplace(std::move(header.name), std::move(header.value));
        if (!inserted)
            it->second += ", " + header.value;
    }
    return out;
}

webhost::HttpResponse ipc_answer(InvokeResponse response) {
    webhost::HttpResponse out;
    // Stays 200 for failures too; the page tells them apart by the response-status header.
    out.status = 200;
    std::visit(
        [&](auto&& r) {
            using R = std::decay_t<decltype(r)>;
            // These defaults fit a Json answer. Bytes changes only the type, and Failure only the
            // status, as its value is sent as JSON.
            std::string_view status = "ok";
            std::string_view type = kJson;
            if constexpr (std::is_same_v<R, invoke_response::Json>) {
                // The text is already serialized and goes out unchanged, without being checked or
                // parsed again.
                out.body.assign(r.json.begin(), r.json.end());
            } else if constexpr (std::is_same_v<R, invoke_response::Bytes>) {
                type = kOctetStream;
                out.body = std::move(r.bytes);
            } else {
                status = "error";
                // A failure value with text that is not UTF-8 still reaches the page, repaired.
                const std::string text =
                    r.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                out.body.assign(text.begin(), text.end());
            }
            out.headers.push_back({std::string(kResponseStatusHeader), std::string(status)});
            out.headers.push_back({"Content-Type", std::string(type)});
        },
        std::move(response));
    return with_cors(std::move(out));
}

// Each path either answers through `respond` or gives it away to the responder, so it must not be
// used after the call to decide. `context.environment` is dereferenced without a test and has to
// be set beforehand.
void handle_ipc_request(webhost::HttpRequest request, webhost::SchemeResponder respond,
                        const IpcSchemeContext& context) {
    // A CORS preflight does not carry the call's own headers or body, so it must be answered
    // before decoding, which would refuse it for lacking the invoke key.
    if (request.method == "OPTIONS") {
        webhost::HttpResponse response;
        response.headers.push_back({"Access-Control-Allow-Headers", "*"});
        return respond(with_cors(std::move(response)));
    }
    if (request.method != "POST")
        return respond(plain_text(405, "only POST and OPTIONS are allowed"));
    // An unset check counts as a missing web view. Testing before decoding avoids work for a page
    // that has gone.
    if (!context.webview_exists || !context.webview_exists())
        return respond(plain_text(500, "failed to acquire webview reference"));

    Result<InvokeRequest> decoded = decode_ipc_request(std::move(request));
    if (!decoded)
        return respond(plain_text(500, decoded.error().message));

    // The responder takes ownership of `respond`, so the answer can be given after this function
    // has returned.
    bridge::decide(std::move(*decoded), std::make_unique<HttpResponder>(std::move(respond)),
                   context.window_label, context.webview_label, *context.environment);
}

webhost::SchemeHandler make_ipc_scheme_handler(Bridge& bridge, std::string window_label,
                                               std::string webview_label, webhost::SchemeForm form,
                                               std::function<bool()> webview_exists) {
    // Shared ownership lets the returned handler be copied freely, all copies using one context
    // that lives as long as the last of them.
    auto context = std::make_shared<IpcSchemeContext>();
    context->window_label = std::move(window_label);
    context->webview_label = std::move(webview_label);
    context->webview_exists = std::move(webview_exists);
    // The bridge is asked for the environment once, when the handler is made, and not again for
    // each request.
    context->environment =
        std::make_shared<const bridge::CallEnvironment>(bridge.call_environment(form));
    return [context](webhost::HttpRequest request, webhost::SchemeResponder respond) {
        handle_ipc_request(std::move(request), std::move(respond), *context);
    };
}

}  // namespace velorin::bridge
