// A bridge over a fake host with its main window open, and a way to call one command module as
// the call decision would, with the answer captured.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>
#include <nlohmann/json.hpp>

#include "bridge/bridge.h"
#include "bridge/command_module.h"
#include "tests/support/fake_host.h"
#include "tests/support/test_context.h"

namespace velorin::bridge::test {

class CapturingResponder final : public Responder {
  public:
    explicit CapturingResponder(std::shared_ptr<std::optional<InvokeResponse>> out)
        : m_out(std::move(out)) {}
    void respond(InvokeResponse response) override { *m_out = std::move(response); }

  private:
    std::shared_ptr<std::optional<InvokeResponse>> m_out;
};

// What came back: a JSON value, or the failure's text.
struct Answer {
    std::optional<nlohmann::json> value;
    std::optional<std::string> error;
};

inline Answer read_answer(const std::optional<InvokeResponse>& response) {
    Answer answer;
    if (!response) {
        ADD_FAILURE() << "the module gave no answer";
        return answer;
    }
    if (const auto* json = std::get_if<invoke_response::Json>(&*response)) {
        answer.value = nlohmann::json::parse(json->json);
    } else if (const auto* failure = std::get_if<invoke_response::Failure>(&*response)) {
        EXPECT_TRUE(failure->value.is_string()) << failure->value.dump();
        answer.error =
            failure->value.is_string() ? failure->value.get<std::string>() : failure->value.dump();
    } else {
        ADD_FAILURE() << "the module answered with bytes";
    }
    return answer;
}

// One bridge over a fake host, with the main window open. Each window's page has an evaluator
// that records the scripts it was asked to run.
struct ModuleHarness {
    context::AppContext context;
    velorin::testing::FakeHost host;
    Bridge bridge;
    std::filesystem::path data_dir;
    // The scripts each page was asked to evaluate, by web view label.
    std::map<std::string, std::vector<std::string>, std::less<>> evaluated;

    explicit ModuleHarness(const std::function<void(context::AppContext&)>& adjust = nullptr)
        : context(adjusted(adjust)), host(context), bridge(host, "key", context.authority) {
        data_dir = std::filesystem::temp_directory_path() /
                   ("velorin-module-test-" + std::to_string(::getpid()));
        open_window("main");
    }
    ~ModuleHarness() { std::filesystem::remove_all(data_dir); }

    // A window with a web view, in the main window's size and title, on the first monitor.
    platform::WindowId open_window(const std::string& label) {
        const manifest::WindowDefinition& main = context.manifest.app.windows.front();
        const platform::WindowId id = ++m_last_id;
        platform::WindowState state;
        state.title = main.title;
        const auto w = static_cast<std::int32_t>(main.width);
        const auto h = static_cast<std::int32_t>(main.height);
        state.outer = state.inner = {0, 0, w, h};
        if (!host.monitor_list.empty()) state.monitor = host.monitor_list.front();
        host.windows[label] = id;
        host.states[id] = state;
        host.webviews.insert(id);
        bridge.evaluators().set(label, [this, label](std::string script) {
            evaluated[label].push_back(std::move(script));
        });
        return id;
    }

    // The window goes away as the shell lets one go: its run event reaches the modules, then its
    // page is detached.
    void destroy_window(const std::string& label) {
        const platform::WindowId id = host.windows.at(label);
        host.windows.erase(label);
        host.states.erase(id);
        host.webviews.erase(id);
        host.window_menus.erase(id);
        const platform::WindowEvent destroyed = platform::window_event::Destroyed{};
        bridge.on_run_event(platform::run_event::Window{label, destroyed});
        bridge.on_window_event(label, destroyed);
        bridge.detach(label);
    }

    platform::WindowState& state(const std::string& label = "main") {
        return host.states.at(host.windows.at(label));
    }

    // Makes the module ready as start-up does.
    template <class M>
    std::unique_ptr<M> module(std::unique_ptr<M> m) {
        EXPECT_TRUE(m->initialise(bridge, "null"));
        return m;
    }

    Answer call(CommandModule& module, std::string_view command,
                InvokeBody body = nlohmann::json::object(), const std::string& from = "main") {
        EXPECT_TRUE(module.knows_command(command)) << command;
        auto out = std::make_shared<std::optional<InvokeResponse>>();
        InvokeRequest request;
        request.command = "plugin:" + module.name() + "|" + std::string(command);
        request.body = std::move(body);
        module.invoke(command, Invoke{std::move(request), from, from,
                                      std::make_unique<CapturingResponder>(out)});
        return read_answer(*out);
    }

  private:
    static context::AppContext adjusted(const std::function<void(context::AppContext&)>& adjust) {
        context::AppContext context = velorin::testing::test_context();
        if (adjust)
            adjust(context);
        return context;
    }

    platform::WindowId m_last_id = 0;
};

// A test of one module made with its default constructor: `call` answers as the page would see
// it, `value` expects success and gives the value.
template <class M>
struct ModuleTest : ::testing::Test {
    ModuleHarness h;
    std::unique_ptr<M> module = h.module(std::make_unique<M>());

    Answer call(std::string_view command, InvokeBody body = nlohmann::json::object(),
                const std::string& from = "main") {
        return h.call(*module, command, std::move(body), from);
    }
    nlohmann::json value(std::string_view command, InvokeBody body = nlohmann::json::object(),
                         const std::string& from = "main") {
        Answer a = call(command, std::move(body), from);
        EXPECT_FALSE(a.error) << command << ": " << a.error.value_or("");
        return a.value.value_or(nlohmann::json("no value"));
    }
};

}  // namespace velorin::bridge::test
