// An application over the fake backend with its main window open, and a way to call one command
// module as the call decision would, with the answer captured.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>
#include <nlohmann/json.hpp>

#include "bridge/command_module.h"
#include "shell/app.h"
#include "program/context_thread.h"
#include "tests/support/fake_backend.h"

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

struct ModuleHarness {
    std::unique_ptr<shell::App> app;
    testing::FakeBackend* backend = nullptr;
    std::filesystem::path data_dir;

    explicit ModuleHarness(const std::function<void(context::AppContext&)>& adjust = nullptr) {
        auto context = *assemble_on_context_thread(context::assemble_context,
                                                   context::embedded_asset_tables());
        if (adjust)
            adjust(context);
        app = std::make_unique<shell::App>(std::move(context),
                                           shell::BuilderSettings{"key", "", nullptr});
        auto fake = std::make_unique<testing::FakeBackend>(*app);
        backend = fake.get();
        data_dir = std::filesystem::temp_directory_path() /
                   ("velorin-module-test-" + std::to_string(::getpid()));
        backend->data_dir = data_dir.string();
        EXPECT_TRUE(app->create_event_loop(std::move(fake)));
        open_window("main");
    }
    ~ModuleHarness() { std::filesystem::remove_all(data_dir); }

    // Another window made from the main window's definition.
    platform::WindowId open_window(const std::string& label) {
        manifest::WindowDefinition definition = app->manager().manifest().app.windows.front();
        definition.label = label;
        auto id = app->create_window(definition);
        EXPECT_TRUE(id) << (id ? "" : id.error().message);
        return id.value_or(0);
    }

    platform::WindowState& state(const std::string& label = "main") {
        return backend->states.at(*app->manager().window_by_label(label));
    }

    // Makes the module ready as start-up does.
    template <class M>
    std::unique_ptr<M> module(std::unique_ptr<M> m) {
        EXPECT_TRUE(m->initialise(app->bridge(), "null"));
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
