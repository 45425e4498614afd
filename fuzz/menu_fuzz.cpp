// libFuzzer target for the menu model built from page JSON (bridge/modules/menu_*): the `menu`
// module's commands with the arguments a page sends, over a fake host with one window.
//
// Input: one command a line, "name {json arguments}", up to 24 lines; lines whose arguments are
// no JSON object are skipped. Resource ids are small numbers given out in order, so inputs can
// name the nodes that earlier lines made. Beyond "no crash", the target checks:
//   - every command is answered exactly once, with JSON text or a failure string;
//   - the model stays a tree without cycles: walking every menu's items from every rid ends
//     within a fixed depth (a menu that held itself would recurse forever when shown);
//   - the window's menu shown by the fake backend is no deeper than that bound either.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/bridge.h"
#include "bridge/modules/menu_module.h"
#include "fuzz/collecting_responder.h"
#include "fuzz/fuzz_check.h"
#include "tests/support/fake_host.h"
#include "tests/support/test_context.h"

namespace {

using namespace velorin;
using nlohmann::json;
using velorin::fuzz::check;
using velorin::fuzz::CollectingResponder;

constexpr int kMaxDepth = 40;

// Assembled once: it is the same for every input, and the slowest part of a world.
const context::AppContext& shared_context() {
    static const context::AppContext context = velorin::testing::test_context();
    return context;
}

struct World {
    const context::AppContext& context = shared_context();
    velorin::testing::FakeHost host{context};
    bridge::Bridge bridge{host, "key", context.authority};
    std::shared_ptr<bridge::ResourceTable> resources = std::make_shared<bridge::ResourceTable>();
    bridge::MenuModule* module = nullptr;

    World() {
        const platform::WindowId id = 1;
        platform::WindowState state;
        state.outer = state.inner = {0, 0, 800, 600};
        if (!host.monitor_list.empty())
            state.monitor = host.monitor_list.front();
        host.windows["main"] = id;
        host.states[id] = state;
        host.webviews.insert(id);
        bridge.evaluators().set("main", [](std::string) {});
        auto m = std::make_unique<bridge::MenuModule>(resources);
        if (!m->initialise(bridge, "null"))
            velorin::fuzz::failure("the menu module does not start");
        module = m.get();
        bridge.modules().add(std::move(m));
    }

    // The answer, as JSON (a failure as its string); nothing when there was no answer.
    std::optional<json> call(std::string_view command, json body) {
        std::vector<bridge::InvokeResponse> answers;
        bridge::InvokeRequest request;
        request.command = "plugin:menu|" + std::string(command);
        request.body = std::move(body);
        module->invoke(command, bridge::Invoke{std::move(request), "main", "main",
                                               std::make_unique<CollectingResponder>(answers)});
        check(answers.size() == 1, "a menu command is answered exactly once", command);
        if (const auto* j = std::get_if<bridge::invoke_response::Json>(&answers[0])) {
            json value = json::parse(j->json, nullptr, false);
            check(!value.is_discarded(), "an answer is JSON text", j->json);
            return value;
        }
        const auto* failure = std::get_if<bridge::invoke_response::Failure>(&answers[0]);
        check(failure && failure->value.is_string(), "a menu failure is a string", command);
        return std::nullopt;
    }

    // Walks the items below `rid`; false past the depth bound.
    bool walk(std::uint64_t rid, int depth) {
        if (depth > kMaxDepth)
            return false;
        const auto items = call("items", json{{"rid", rid}});
        if (!items || !items->is_array())
            return true;
        for (const json& entry : *items)
            if (entry.is_array() && !entry.empty() && entry[0].is_number_unsigned() &&
                !walk(entry[0].get<std::uint64_t>(), depth + 1))
                return false;
        return true;
    }
};

int depth_of(const platform::NativeMenuItem& item, int depth);

int depth_of(const std::vector<platform::NativeMenuItem>& items, int depth) {
    int deepest = depth;
    for (const auto& item : items)
        deepest = std::max(deepest, depth_of(item, depth + 1));
    return deepest;
}

int depth_of(const platform::NativeMenuItem& item, int depth) {
    if (depth > kMaxDepth)
        return depth;
    return depth_of(item.items, depth);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World world;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    int lines = 0;
    while (!text.empty() && lines < 24) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++lines;
        const std::size_t space = line.find(' ');
        const std::string command(line.substr(0, space));
        if (!world.module->knows_command(command))
            continue;
        json body = space == std::string_view::npos
                        ? json::object()
                        : json::parse(line.substr(space + 1), nullptr, false);
        if (body.is_discarded() || !body.is_object())
            continue;
        (void)world.call(command, std::move(body));
    }
    for (std::uint64_t rid = 1; rid <= 32; ++rid)
        check(world.walk(rid, 0), "a menu holds itself", std::to_string(rid));
    for (const auto& [window, shown] : world.host.window_menus)
        check(depth_of(shown.menu.items, 0) <= kMaxDepth, "a shown menu holds itself");
    return 0;
}
