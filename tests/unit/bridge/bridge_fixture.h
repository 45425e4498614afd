// Shared pieces of the bridge tests: a call environment that grants every call, a module that
// records what reached it and answers as told, and a page stand-in that records evaluated scripts.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/call_decision.h"
#include "bridge/channel_module.h"
#include "bridge/command_module.h"
#include "bridge/invoke.h"
#include "bridge/script_evaluation.h"

namespace velorin::bridge::testing {

inline constexpr const char* kKey = "0123456789abcdefghij";

// The scripts a page was asked to evaluate, from any thread.
class ScriptLog {
  public:
    EvaluateScript evaluator() {
        return [this](std::string script) {
            std::lock_guard lock(m_mutex);
            m_scripts.push_back(std::move(script));
        };
    }
    std::vector<std::string> scripts() const {
        std::lock_guard lock(m_mutex);
        return m_scripts;
    }
    std::string only() const {
        std::lock_guard lock(m_mutex);
        return m_scripts.size() == 1 ? m_scripts[0]
                                     : "<" + std::to_string(m_scripts.size()) + " scripts>";
    }

  private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_scripts;
};

// Module `test`: remembers the last call and answers it with `answer`, or keeps it for later
// (command `later`).
class RecordingModule final : public CommandModule {
  public:
    RecordingModule() : CommandModule("test") {}
    bool knows_command(std::string_view c) const override { return c == "call" || c == "later"; }
    void invoke(std::string_view command, Invoke call) override {
        last = call.request;
        if (command == "later") {
            kept = std::move(call);
            return;
        }
        call.resolve(answer);
    }

    std::optional<InvokeRequest> last;
    std::optional<Invoke> kept;
    InvokeResponse answer = invoke_response::Json{"null"};
};

// Grants every call.
struct GrantAll final : AccessResolver {
    AccessAnswer resolve(std::string_view, std::string_view, std::string_view,
                         const access::Origin&) const override {
        return {std::vector<access::ResolvedCommand>{}, false};
    }
};

// The test module and the channel module, every call granted, invoke key kKey.
struct BridgeEnvironment {
    BridgeEnvironment() {
        auto m = std::make_unique<RecordingModule>();
        module = m.get();
        modules.add(std::move(m));
        modules.add(std::make_unique<ChannelModule>(&queue));
        auto e = std::make_shared<bridge::CallEnvironment>();
        e->invoke_key = kKey;
        e->schemes = &schemes;
        e->modules = &modules;
        e->access = &grant_all;
        env = e;
    }

    ModuleStore modules;
    access::RegisteredSchemes schemes;
    ChannelDataQueue queue;
    GrantAll grant_all;
    RecordingModule* module = nullptr;
    std::shared_ptr<const bridge::CallEnvironment> env;
};

}  // namespace velorin::bridge::testing
