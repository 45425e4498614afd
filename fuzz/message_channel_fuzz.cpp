// libFuzzer target for the message-channel relay (bridge/message_channel.h): the text a page
// posts, the JSON inside it, and what follows up to the call decision and the answer script.
//
// Input: "document address\nmessage text". The call environment grants every call and offers the
// test module (`plugin:test|call` answers null, `plugin:test|later` keeps its call). Beyond "no
// crash", the target checks:
//   - the message is accepted exactly when a reference reading of the same JSON finds the fields
//     with the right types, and then with the same values;
//   - a refused message gets one script, console.error with a JSON string literal, so nothing of
//     the page's text can leave the string;
//   - an accepted message with the right invoke key from an address that parses is answered with
//     exactly one script (none for a kept call), and none with a wrong key;
//   - every script handed to the page is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/percent_encoding.h"
#include "base/url.h"
#include "bridge/message_channel.h"
#include "bridge/names.h"
#include "fuzz/fuzz_check.h"
#include "tests/unit/bridge/bridge_fixture.h"

namespace {

using namespace velorin;
using nlohmann::json;
using velorin::fuzz::check;

std::optional<bridge::ChannelMessage> reference_read(std::string_view text) {
    const json value = json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    auto u32 = [&](const char* name) -> std::optional<std::uint32_t> {
        const auto it = value.find(name);
        if (it == value.end() || !it->is_number_integer())
            return std::nullopt;
        if (it->is_number_unsigned())
            return it->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()
                       ? std::optional(static_cast<std::uint32_t>(it->get<std::uint64_t>()))
                       : std::nullopt;
        const std::int64_t n = it->get<std::int64_t>();
        return n >= 0 && n <= std::numeric_limits<std::uint32_t>::max()
                   ? std::optional(static_cast<std::uint32_t>(n))
                   : std::nullopt;
    };
    bridge::ChannelMessage out;
    const auto cmd = value.find("cmd");
    const auto key = value.find(std::string(bridge::kInvokeKeyField));
    const auto payload = value.find("payload");
    const auto callback = u32("callback");
    const auto error = u32("error");
    if (cmd == value.end() || !cmd->is_string() || key == value.end() || !key->is_string() ||
        payload == value.end() || !callback || !error)
        return std::nullopt;
    out.cmd = cmd->get<std::string>();
    out.invoke_key = key->get<std::string>();
    out.payload = *payload;
    out.callback = *callback;
    out.error = *error;
    const auto options = value.find("options");
    if (options != value.end() && !options->is_null()) {
        if (!options->is_object())
            return std::nullopt;
        const auto headers = options->find("headers");
        if (headers != options->end() && !headers->is_null()) {
            if (!headers->is_object())
                return std::nullopt;
            for (const auto& [name, v] : headers->items()) {
                if (!v.is_string())
                    return std::nullopt;
                out.headers.emplace(name, v.get<std::string>());
            }
        }
        const auto blocked = options->find("customProtocolIpcBlocked");
        if (blocked != options->end() && !blocked->is_null()) {
            if (!blocked->is_boolean())
                return std::nullopt;
            out.custom_protocol_ipc_blocked = blocked->get<bool>();
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bridge::testing::BridgeEnvironment fixture;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    if (newline == std::string_view::npos)
        return 0;
    const std::string_view address = input.substr(0, newline);
    const std::string_view text = input.substr(newline + 1);

    const auto parsed = bridge::parse_channel_message(text);
    const auto reference = reference_read(text);
    check(parsed.has_value() == reference.has_value(), "the verdict differs from the reference reading",
          text);
    if (parsed) {
        check(parsed->cmd == reference->cmd && parsed->callback == reference->callback &&
                  parsed->error == reference->error && parsed->payload == reference->payload &&
                  parsed->headers == reference->headers &&
                  parsed->custom_protocol_ipc_blocked == reference->custom_protocol_ipc_blocked &&
                  parsed->invoke_key == reference->invoke_key,
              "the message's fields differ from the reference reading", text);
    }

    bridge::testing::ScriptLog log;
    bridge::MessageChannelContext context{
        .window_label = "main",
        .webview_label = "main",
        .webview_exists = [] { return true; },
        .evaluate = log.evaluator(),
        .environment = fixture.env,
        .queue = fixture.queue,
    };
    fixture.module->last.reset();
    bridge::handle_channel_message(text, address, context);
    const bool kept = fixture.module->kept.has_value();
    fixture.module->kept.reset();
    const std::vector<std::string> scripts = log.scripts();
    for (const std::string& script : scripts)
        check(base::is_valid_utf8(script), "a script for the page is valid UTF-8", script);

    if (!parsed) {
        check(scripts.size() == 1, "a refused message gets one script", text);
        const std::string& script = scripts[0];
        constexpr std::string_view kOpen = "console.error(";
        check(script.starts_with(kOpen) && script.ends_with(')'), "the refusal is a console.error call",
              script);
        const std::string literal = script.substr(kOpen.size(), script.size() - kOpen.size() - 1);
        const json value = json::parse(literal, nullptr, false);
        check(!value.is_discarded() && value.is_string(),
              "the refusal's argument is one JSON string literal", script);
        return 0;
    }
    if (!base::parse_url(address) || parsed->invoke_key != bridge::testing::kKey) {
        check(scripts.empty() && !fixture.module->last,
              "a message with a wrong key or from no address is dropped", text);
        return 0;
    }
    check(scripts.size() == (kept ? 0u : 1u), "an accepted call is answered with one script", text);
    return 0;
}
