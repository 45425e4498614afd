// libFuzzer target for the call decision (bridge/call_decision.h): the command path
// ("plugin:<module>|<command>", or an application command) and the calling page's origin.
//
// Input: the first byte holds switches (bit 0: the host-suffix form of the local origin; bit 1:
// the call carries the right invoke key; bit 2: the permission authority grants; bit 3: an
// application URL is configured); the rest is "command\norigin". Beyond "no crash", the target
// checks, against references of its own:
//   - the call is answered exactly once with the right key, and never with a wrong one;
//   - an origin is local only when its host is the local origin's, "<registered>.localhost", or
//     the application URL's, and never when its written authority holds a percent sign;
//   - the module and command a call reaches are those a plain split of the path names, and a
//     call reaches the test module exactly when it names it, is granted and the module knows it;
//   - a refusal of the decision's own names the command.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/url.h"
#include "bridge/call_decision.h"
#include "fuzz/collecting_responder.h"
#include "fuzz/fuzz_check.h"
#include "tests/unit/bridge/bridge_fixture.h"

namespace {

using namespace velorin;
using velorin::fuzz::check;
using velorin::fuzz::CollectingResponder;

struct Recorder final : bridge::AccessResolver {
    bool grant = false;
    mutable std::optional<access::Origin::Kind> asked;
    bridge::AccessAnswer resolve(std::string_view, std::string_view, std::string_view,
                                 const access::Origin& origin) const override {
        asked = origin.kind;
        if (!grant)
            return {};
        return {std::vector<access::ResolvedCommand>{}, false};
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    static bridge::testing::BridgeEnvironment fixture;
    static const bool registered = (fixture.schemes.add("myapp"), true);
    (void)registered;

    const std::uint8_t switches = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t newline = rest.find('\n');
    const std::string command(rest.substr(0, newline));
    const std::string origin_text(newline == std::string_view::npos ? std::string_view{}
                                                                    : rest.substr(newline + 1));
    auto url = base::parse_url(origin_text);
    if (!url)
        return 0;

    Recorder recorder;
    recorder.grant = (switches & 4) != 0;
    bridge::CallEnvironment env = *fixture.env;
    env.access = &recorder;
    env.local_origin.form =
        (switches & 1) != 0 ? webhost::SchemeForm::HostSuffix : webhost::SchemeForm::SchemeHost;
    static const base::Url app_url = *base::parse_url("https://app.example.com:8443/start");
    if ((switches & 8) != 0)
        env.local_origin.frontend_url = app_url;

    // The origin, by the rules as written.
    const access::Origin origin = bridge::classify_origin(*url, origin_text, env);
    if (origin.is_local()) {
        check(url->host.has_value(), "a local origin has a host", origin_text);
        const std::string& host = *url->host;
        const bool by_app = env.local_origin.frontend_url && url->scheme == app_url.scheme &&
                            host == *app_url.host && url->port == app_url.port;
        const bool by_local =
            env.local_origin.form == webhost::SchemeForm::SchemeHost
                ? host == "localhost" && (url->scheme == "velorin" || url->scheme == "myapp")
                : (url->scheme == "http" || url->scheme == "https") &&
                      (host == "velorin.localhost" || host == "myapp.localhost");
        check(by_app || by_local, "a local origin is the local origin's or the application's",
              origin_text);
        const std::size_t start = origin_text.find("://");
        if (start != std::string::npos) {
            std::string_view authority = std::string_view(origin_text).substr(start + 3);
            authority = authority.substr(0, authority.find_first_of("/\\?#"));
            check(authority.find('%') == std::string_view::npos,
                  "an authority written with a percent sign is never local", origin_text);
        }
    }

    // The path, split the plain way.
    std::optional<std::pair<std::string, std::string>> named;
    if (command.starts_with("plugin:")) {
        const std::string after = command.substr(7);
        const std::size_t bar = after.find('|');
        std::string name = after.substr(0, bar);
        std::string cmd;
        if (bar != std::string::npos) {
            cmd = after.substr(bar + 1);
            cmd = cmd.substr(0, cmd.find('|'));
        }
        named.emplace(std::move(name), std::move(cmd));
    }

    bridge::InvokeRequest request;
    request.command = command;
    request.url = *url;
    request.url_text = origin_text;
    request.invoke_key = (switches & 2) != 0 ? bridge::testing::kKey : command.substr(0, 20);
    const bool right_key = request.invoke_key == bridge::testing::kKey;
    fixture.module->last.reset();

    std::vector<bridge::InvokeResponse> answers;
    bridge::decide(std::move(request), std::make_unique<CollectingResponder>(answers), "main",
                   "main", env);
    const bool kept = fixture.module->kept.has_value();  // `later` keeps its call unanswered
    fixture.module->kept.reset();
    if (!right_key) {
        check(answers.empty(), "a call with a wrong key is never answered", command);
        check(!fixture.module->last, "a call with a wrong key reaches no module", command);
        return 0;
    }
    check(answers.size() == (kept ? 0u : 1u), "a call with the right key is answered exactly once",
          command);
    check(recorder.asked == origin.kind, "the authority is asked about the classified origin",
          origin_text);
    const bool reaches_test = named && recorder.grant && named->first == "test" &&
                              (named->second == "call" || named->second == "later");
    check(fixture.module->last.has_value() == reaches_test,
          "the call reaches the test module exactly when it names it and is granted", command);
    check(!kept || (reaches_test && named->second == "later"), "only `later` keeps its call",
          command);
    if (kept)
        return 0;
    // The channel module's own refusals are about the channel, not the command.
    const bool channel_module = named && named->first == "__velorin_channel__";
    if (const auto* failure = std::get_if<bridge::invoke_response::Failure>(&answers[0]);
        failure && !channel_module) {
        check(failure->value.is_string(), "a refusal is a string", command);
        const std::string text = failure->value.get<std::string>();
        const bool names_it = text.find(command) != std::string::npos ||
                              (named && (text.find(named->first) != std::string::npos ||
                                         text.find(named->second) != std::string::npos));
        check(names_it, "a refusal names the command", text);
    }
    return 0;
}
