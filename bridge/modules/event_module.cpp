#include "bridge/modules/event_module.h"

#include <algorithm>

#include "bridge/event_scripts.h"
#include "bridge/modules/module_args.h"
#include "bridge/bridge.h"

namespace velorin::bridge {

namespace {

constexpr std::string_view kCommands[] = {"listen", "unlisten", "emit", "emit_to"};

Result<EventTarget> target_arg(const CallArgs& args) {
    const nlohmann::json* value = VELORIN_TRY(args.required("target"));
    Result<EventTarget> target = event_target_from_json(*value);
    if (!target)
        return invalid_args("target", args.command(), target.error().message);
    return target;
}

Result<std::string> payload_arg(const CallArgs& args) {
    const nlohmann::json* value = VELORIN_TRY(args.find("payload"));
    return value ? value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : "null";
}

Result<std::string> event_arg(const CallArgs& args) {
    std::string event = VELORIN_TRY(args.string("event"));
    VELORIN_TRY_VOID(validate_event_name(event));
    return event;
}

}  // namespace

EventModule::EventModule(ListenerRegistry* listeners, ScriptEvaluators* evaluators)
    : CommandModule("event"), m_listeners(listeners), m_evaluators(evaluators) {}

ListenerRegistry& EventModule::listeners() const {
    return m_listeners ? *m_listeners : bridge()->listeners();
}

ScriptEvaluators& EventModule::evaluators() const {
    return m_evaluators ? *m_evaluators : bridge()->evaluators();
}

bool EventModule::knows_command(std::string_view command) const {
    return std::find(std::begin(kCommands), std::end(kCommands), command) != std::end(kCommands);
}

void EventModule::invoke(std::string_view command, Invoke call) {
    const CallArgs args(call.request, command);
    auto run = [&]() -> Result<nlohmann::json> {
        if (command == "listen") {
            const std::string event = VELORIN_TRY(event_arg(args));
            const EventTarget target = VELORIN_TRY(target_arg(args));
            const std::uint32_t handler = VELORIN_TRY(args.u32("handler"));
            // The page learns of its listener before the call's answer reaches it.
            const EvaluateScript evaluate = evaluators().get(call.webview_label);
            if (!evaluate)
                return fail(ErrorKind::NotFound, "webview not found");
            const std::uint32_t id = listeners().add(event, target, call.webview_label);
            evaluate(listen_script(event, id, target, handler));
            return nlohmann::json(id);
        }
        if (command == "unlisten") {
            const std::string event = VELORIN_TRY(event_arg(args));
            const std::uint32_t id = VELORIN_TRY(args.u32("eventId"));
            listeners().remove(event, id, call.webview_label);
            evaluators().evaluate(call.webview_label, unlisten_script(event, id));
            return nullptr;
        }
        if (command == "emit") {
            const std::string event = VELORIN_TRY(event_arg(args));
            emit_to_pages(listeners(), evaluators(), event, EventTarget{},
                          VELORIN_TRY(payload_arg(args)));
            return nullptr;
        }
        // emit_to
        const EventTarget target = VELORIN_TRY(target_arg(args));
        const std::string event = VELORIN_TRY(event_arg(args));
        emit_to_pages(listeners(), evaluators(), event, target, VELORIN_TRY(payload_arg(args)));
        return nullptr;
    };
    call.resolve(answer(run()));
}

}  // namespace velorin::bridge
