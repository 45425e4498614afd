// The host's own work per bridge call, without the engine: what a refused call from the service
// endpoint costs between the engine handing it over and the engine getting the answer back.
//
//   <build>/bench/bridge_host_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//
// Custom scheme: the request as WebKitGTK hands it over for the page's fetch (its headers in the
// engine's order), decoded, decided, answered, and the answer turned into what the engine is
// given. Message channel: the text the page posts, decoded, decided, and the script that carries
// the refusal. docs/PERFORMANCE.md has the figures and what the round-trip benchmark says.
#include <benchmark/benchmark.h>

#include <string>

#include "bridge/ipc_scheme.h"
#include "bridge/message_channel.h"
#include "bridge/names.h"
#include "bridge/bridge.h"
#include "tests/support/test_context.h"
#include "tests/support/fake_host.h"
#include "webhost/http_message.h"

namespace {

using namespace velorin;

constexpr const char* kKey = "bench-invoke-key-0123";
constexpr const char* kOrigin = "http://127.0.0.1:47831";

// The application's bridge over the compiled-in tables; the host has no windows, which a refused
// call never asks about.
bridge::Bridge& app_bridge() {
    static const context::AppContext context =
        velorin::testing::test_context();
    static testing::FakeHost host(context);
    static bridge::Bridge instance(host, kKey, context.authority);
    return instance;
}

webhost::HttpRequest page_request() {
    webhost::HttpRequest r;
    r.method = "POST";
    r.uri = "ipc://localhost/plugin%3Awindow%7Ctitle";
    r.headers = {{"Accept", "*/*"},
                 {"Content-Type", "application/json"},
                 {std::string(bridge::kCallbackHeader), "3160913474"},
                 {std::string(bridge::kErrorHeader), "1877214433"},
                 {std::string(bridge::kInvokeKeyHeader), kKey},
                 {"Origin", kOrigin},
                 {"Referer", std::string(kOrigin) + "/"},
                 {"User-Agent",
                  "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 "
                  "Safari/605.1.15"}};
    r.body = {'{', '}'};
    return r;
}

void SchemeRefusal(benchmark::State& state) {
    webhost::SchemeHandler handler = bridge::make_ipc_scheme_handler(
        app_bridge(), "main", "main", webhost::SchemeForm::SchemeHost, [] { return true; });
    const webhost::HttpRequest request = page_request();
    std::size_t answered = 0;
    for (auto _ : state) {
        handler(webhost::HttpRequest(request), [&](webhost::HttpResponse answer) {
            webhost::EngineResponse engine = webhost::to_engine_response(std::move(answer));
            answered += engine.body.size();
            benchmark::DoNotOptimize(engine);
        });
    }
    if (answered == 0) state.SkipWithError("no answer");
}
BENCHMARK(SchemeRefusal);

void ChannelRefusal(benchmark::State& state) {
    std::size_t evaluated = 0;
    auto receive = bridge::make_message_channel_handler(
        app_bridge(), "main", "main", webhost::SchemeForm::SchemeHost, [] { return true; },
        [&](std::string script) { evaluated += script.size(); });
    const std::string message = std::string("{\"cmd\":\"plugin:window|title\",\"callback\":3160913474,") +
                                "\"error\":1877214433,\"payload\":{},\"options\":{},\"" +
                                std::string(bridge::kInvokeKeyField) + "\":\"" + kKey + "\"}";
    const std::string document = std::string(kOrigin) + "/strict";
    for (auto _ : state) receive(message, document);
    if (evaluated == 0) state.SkipWithError("no answer");
}
BENCHMARK(ChannelRefusal);

}  // namespace

BENCHMARK_MAIN();
