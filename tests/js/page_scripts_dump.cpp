// Test helper: prints the page scripts exactly as the host renders them, and the scripts the host
// evaluates in a page, for the script tests.
// usage: velorin_page_scripts_dump '<request as JSON>'
//   {"invokeKey", "osName", "freezePrototype", "pattern", "useHttpsScheme", "windowLabel",
//    "webviewLabel", "extraScripts"} -> [{"text", "mainFrameOnly"}, ...]
//   {"hostScripts": [["runCallback", id, value], ["listen", event, id, handler], ...]}
//     -> ["<script>", ...]
//   {"messageRelay": "<event name>"} -> {"shim", "relay"}: the page-side message shim and its
//     private-world relay of the Linux build
#include <cstdint>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/callback_channel.h"
#include "bridge/event_scripts.h"
#include "bridge/page_scripts.h"
#include "webhost/webview_record.h"

namespace {

using nlohmann::json;
namespace bridge = velorin::bridge;

// The scripts the receivers and the event emitter evaluate, so the tests can run them against
// the page scripts.
std::string host_script(const json& call) {
    const std::string name = call.at(0);
    if (name == "runCallback")
        return bridge::run_callback_script(call.at(1), call.at(2).get<std::string>());
    if (name == "arrayBuffer")
        return bridge::array_buffer_expression(call.at(1).get<std::vector<std::uint8_t>>());
    if (name == "fetchThenCall") {
        std::optional<std::uint64_t> index;
        if (!call.at(3).is_null())
            index = call.at(3).get<std::uint64_t>();
        return bridge::fetch_then_call_script(call.at(1), call.at(2), index);
    }
    if (name == "emit")
        return bridge::emit_script(call.at(1).get<std::string>(), call.at(2).get<std::string>(),
                                   call.at(3).get<std::vector<std::uint32_t>>());
    if (name == "listen")
        return bridge::listen_script(call.at(1).get<std::string>(), call.at(2),
                                     bridge::EventTarget{}, call.at(3));
    if (name == "unlisten")
        return bridge::unlisten_script(call.at(1).get<std::string>(), call.at(2));
    throw std::runtime_error("unknown host script " + name);
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc != 2) {
        std::cerr << "usage: velorin_page_scripts_dump '{\"invokeKey\": ..., \"osName\": ...}'\n";
        return 2;
    }
    const json in = json::parse(argv[1]);
    if (in.contains("messageRelay")) {
        const std::string name = in.at("messageRelay");
        const json out = {{"shim", velorin::webhost::relayed_message_shim_script(name)},
                          {"relay", velorin::webhost::message_relay_script(name)}};
        std::cout << out.dump() << '\n';
        return 0;
    }
    if (in.contains("hostScripts")) {
        json out = json::array();
        for (const json& call : in.at("hostScripts"))
            out.push_back(host_script(call));
        std::cout << out.dump() << '\n';
        return 0;
    }
    bridge::PageScriptSettings settings;
    settings.invoke_key = in.value("invokeKey", "");
    settings.os_name = in.value("osName", "linux");
    settings.freeze_prototype = in.value("freezePrototype", false);
    settings.pattern = in.value("pattern", std::string(bridge::kPlainPatternName));
    settings.use_https_scheme = in.value("useHttpsScheme", false);
    const std::vector<std::string> extra = in.value("extraScripts", std::vector<std::string>{});

    json out = json::array();
    for (const auto& script : bridge::page_init_scripts(
             settings, in.value("windowLabel", "main"), in.value("webviewLabel", "main"), extra))
        out.push_back({{"text", script.text}, {"mainFrameOnly", script.main_frame_only}});
    std::cout << out.dump() << '\n';
    return 0;
} catch (const std::exception& e) {
    std::cerr << "velorin_page_scripts_dump: " << e.what() << '\n';
    return 2;
}
