// The `event` module: pages register and remove listeners of host events and emit events to other
// pages' listeners.
#pragma once

#include <string_view>

#include "bridge/event_listeners.h"
#include "bridge/script_evaluation.h"
#include "bridge/table_module.h"

namespace velorin::bridge {

class EventModule final : public TableModule<EventModule> {
  public:
    // Without a registry the module uses the application's; without evaluators, the process's.
    explicit EventModule(ListenerRegistry* listeners = nullptr,
                         ScriptEvaluators* evaluators = nullptr);

    ListenerRegistry& listeners() const;
    ScriptEvaluators& evaluators() const;

  private:
    ListenerRegistry* m_listeners;
    ScriptEvaluators* m_evaluators;
};

}  // namespace velorin::bridge
