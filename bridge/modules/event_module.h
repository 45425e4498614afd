// The `event` module: pages register and remove listeners of host events and emit events to other
// pages' listeners.
#pragma once

#include <string_view>

#include "bridge/command_module.h"
#include "bridge/event_listeners.h"
#include "bridge/script_evaluation.h"

namespace velorin::bridge {

class EventModule final : public CommandModule {
  public:
    // Without a registry the module uses the application's; without evaluators, the process's.
    explicit EventModule(ListenerRegistry* listeners = nullptr,
                         ScriptEvaluators* evaluators = nullptr);

    bool knows_command(std::string_view command) const override;
    void invoke(std::string_view command, Invoke call) override;

  private:
    ListenerRegistry& listeners() const;
    ScriptEvaluators& evaluators() const;

    ListenerRegistry* m_listeners;
    ScriptEvaluators* m_evaluators;
};

}  // namespace velorin::bridge
