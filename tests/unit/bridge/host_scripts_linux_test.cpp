// The scripts the host evaluates in pages, run in Node.js against a stand-in page that has the
// bridge object's callback functions and a listener dispatcher that behaves as the page's does.
// Checks that every script is valid JavaScript and does what it is for. Node is required (CI
// installs the nodejs package).
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/callback_channel.h"
#include "bridge/event_scripts.h"
#include "bridge/names.h"

namespace velorin::bridge {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the host's scripts in Node.js and compares what reached the page's bridge object with an
// expected log. run_in_page ties the parts together: it takes the interpreter from find_node,
// writes the page and a JSON list of scripts to a temporary directory, and passes the paths and
// the bridge's names as words quoted for the shell. The scripts of one call share a page and its
// listener table, so their order is part of each test. find_node takes the first executable `node`
// on PATH and falls back to /usr/bin/node.
std::optional<std::string> find_node() {
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest = path;
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            const fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / "node";
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate.string();
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    if (access("/usr/bin/node", X_OK) == 0)
        return "/usr/bin/node";
    return std::nullopt;
}

// The page stand-in. `log` records what reached the bridge object; ArrayBuffers are shown as
// { buffer: [bytes] } so that they survive JSON.
constexpr const char* kPage = R"JS(
const G = process.argv[2], LO = process.argv[3], LF = process.argv[4];
const scripts = JSON.parse(require('fs').readFileSync(process.argv[5], 'utf8'));
const log = [];
const show = (v) => v instanceof ArrayBuffer ? { buffer: Array.from(new Uint8Array(v)) } :
    (v && typeof v === 'object' && !Array.isArray(v)) ? Object.fromEntries(Object.entries(v).map(([k, x]) => [k, show(x)])) : v;
globalThis.window = globalThis;
Object.defineProperty(window, G, { value: {
  runCallback(id, data) { log.push(['run', id, show(data)]); },
  unregisterCallback(id) { log.push(['unregister', id]); },
  invoke(cmd, payload, options) {
    log.push(['invoke', cmd, payload, options]);
    // Data id 13 is never queued: the fetch fails.
    return JSON.stringify(options).includes('"13"') ? Promise.reject('data not found') : Promise.resolve({ fetched: true });
  },
} });
window[LF] = function (eventData, ids) {
  const byEvent = window[LO] || {};
  const listeners = Object.prototype.hasOwnProperty.call(byEvent, eventData.event) ? byEvent[eventData.event] : {};
  for (const id of ids) {
    if (!Object.prototype.hasOwnProperty.call(listeners, id)) continue;
    eventData.id = id;
    window[G].runCallback(listeners[id].handlerId, eventData);
  }
};
console.error = (...args) => log.push(['console.error', ...args.map(String)]);
(async () => {
  for (const s of scripts) {
    if (s === '<drop dispatcher>') { delete window[LF]; continue; }
    try { (0, eval)(s); } catch (e) { log.push(['threw', String(e)]); }
    await new Promise((r) => setTimeout(r, 0));
  }
  log.push(['prototype clean', Object.prototype.handlerId === undefined && ({}).target === undefined]);
  process.stdout.write(JSON.stringify(log));
})();
)JS";

// Makes one shell word: inside single quotes the shell takes everything literally except the quote
// itself, which is written by closing, escaping and reopening, so a'b becomes 'a'\''b'.
std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs the scripts in order in one page and returns its log.
json run_in_page(const std::vector<std::string>& scripts) {
    const std::optional<std::string> node = find_node();
    if (!node) {
        // A missing Node.js fails the test instead of skipping it; the null returned next also
        // differs from every expected array.
        ADD_FAILURE() << "These tests need Node.js on PATH or at /usr/bin/node; install the Debian "
                         "package 'nodejs'.";
        return nullptr;
    }
    // The process id keeps test processes that run at the same time apart. Tests of one process
    // reuse the name, which works because each run removes the directory at its end.
    const fs::path dir =
        fs::temp_directory_path() / ("velorin-host-scripts-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // Both streams are temporaries that close at the end of their statement, so the contents are
    // on disk before Node.js starts.
    std::ofstream(dir / "page.js") << kPage;
    std::ofstream(dir / "scripts.json") << json(scripts).dump();
    // The order must match the page's process.argv: 2 is the bridge global, 3 the listeners
    // object, 4 the dispatcher function and 5 the script list.
    const std::string command =
        quote(*node) + " " + quote((dir / "page.js").string()) + " " +
        quote(std::string(kBridgeGlobal)) + " " + quote(std::string(kListenersObject)) + " " +
        quote(std::string(kListenersFunction)) + " " + quote((dir / "scripts.json").string());
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 4096> buffer;
    // Reads until fread returns 0, so a log longer than the 4096-byte buffer is collected piece by
    // piece.
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0;)
        out.append(buffer.data(), n);
    // Closing the pipe waits for the child to exit, so the directory is not removed under a
    // running process.
    pipe.reset();
    fs::remove_all(dir);
    // With exceptions off, empty or broken output gives a discarded value, and the caller's
    // comparison fails instead of the parse throwing.
    return json::parse(out, nullptr, false);
}

TEST(HostScripts, ListenersAreRegisteredCalledAndRemoved) {
    const EventTarget main{EventTarget::Kind::Window, "main"};
    // Both emits of `__proto__` name both ids. By the second one listener 5 is gone, so handler 78
    // runs alone.
    const std::uint32_t ids[] = {5, 6};
    const std::uint32_t only_five[] = {5};
    const json log = run_in_page({
        listen_script("__proto__", 5, main, 77),
        listen_script("__proto__", 6, {}, 78),
        listen_script("velorin://resize", 1, main, 79),
        emit_script("__proto__", R"({"n":1})", ids),
        unlisten_script("__proto__", 5),
        unlisten_script("__proto__", 5),  // already gone: nothing happens
        emit_script("__proto__", "null", ids),
        emit_script("velorin://resize", R"({"width":3,"height":4})",
                    std::span<const std::uint32_t>{}),
        "<drop dispatcher>",
        emit_script("velorin://resize", "null", only_five),
    });
    // Handler 79 has no entry: the first resize emit names no ids and the second finds no
    // dispatcher. If that last script raised an error, a "threw" entry would appear here. The
    // repeated unlisten adds no second "unregister".
    const json expected = json::parse(R"([
        ["run", 77, {"event": "__proto__", "payload": {"n": 1}, "id": 5}],
        ["run", 78, {"event": "__proto__", "payload": {"n": 1}, "id": 6}],
        ["unregister", 77],
        ["run", 78, {"event": "__proto__", "payload": null, "id": 6}],
        ["prototype clean", true]
    ])");
    EXPECT_EQ(log, expected) << log.dump(1);
}

TEST(HostScripts, CallbackValuesArriveAsTheirTypes) {
    // The page waits one timer turn after each script, so a fetch's promise settles before the
    // next script runs and the log keeps the order of this list.
    const json log = run_in_page({
        run_callback_script(3, array_buffer_expression(std::vector<std::uint8_t>{1, 2, 255})),
        run_callback_script(4, R"({"a":[1,"\u2028"]})"),
        run_callback_script(9, "{ end: true, index: 3 }"),
        run_callback_script(9, channel_message_expression("[1]", 0)),
        fetch_then_call_script(7, 42),
        fetch_then_call_script(8, 43, 2),
        fetch_then_call_script(9, 13),
        // A call with an error callback hears of a fetch that fails.
        fetch_then_call_script(10, 13, std::nullopt, 11),
        fetch_then_call_script(12, 44, std::nullopt, 13),
    });
    const std::string header(kChannelIdHeader);
    // In nlohmann's braced lists, a list becomes an object only if each element is a pair that
    // starts with a string. The three-element entries therefore keep the outer list an array,
    // while {"headers", ...} becomes an object. Data id 13 makes the fetch fail: without an error
    // callback only console.error hears of it, with one, callback 11 runs first. In the last call
    // 13 is the error callback, not the data id, so the fetch of 44 succeeds and callback 12 runs.
    const json expected = {
        {"run", 3, {{"buffer", {1, 2, 255}}}},
        {"run", 4, {{"a", {1, "\u2028"}}}},
        {"run", 9, {{"end", true}, {"index", 3}}},
        {"run", 9, {{"message", {1}}, {"index", 0}}},
        {"invoke", std::string(kFetchChannelDataCommand), nullptr, {{"headers", {{header, "42"}}}}},
        {"run", 7, {{"fetched", true}}},
        {"invoke", std::string(kFetchChannelDataCommand), nullptr, {{"headers", {{header, "43"}}}}},
        {"run", 8, {{"message", {{"fetched", true}}}, {"index", 2}}},
        {"invoke", std::string(kFetchChannelDataCommand), nullptr, {{"headers", {{header, "13"}}}}},
        {"console.error", "data not found"},
        {"invoke", std::string(kFetchChannelDataCommand), nullptr, {{"headers", {{header, "13"}}}}},
        {"run", 11, "data not found"},
        {"console.error", "data not found"},
        {"invoke", std::string(kFetchChannelDataCommand), nullptr, {{"headers", {{header, "44"}}}}},
        {"run", 12, {{"fetched", true}}},
        {"prototype clean", true},
    };
    EXPECT_EQ(log, expected) << log.dump(1);
}

}  // namespace
}  // namespace velorin::bridge
