/*
 * Lets pages listen for events and emit them, keeping the listener registry and the page's own
 * script state in step. Each command reads its arguments first, then works on the registry and the
 * script evaluators, which come from the constructor or, failing that, from the bridge.
 */
#include "bridge/modules/event_module.h"

#include "bridge/bridge.h"
#include "bridge/event_scripts.h"
#include "bridge/modules/module_args.h"

namespace velorin::bridge {

namespace {

using Call = EventModule::Call;

Result<EventTarget> target_arg(const CallArgs& args) {
    const nlohmann::json* value = VELORIN_TRY(args.required("target"));
    Result<EventTarget> target = event_target_from_json(*value);
    if (!target)
        return invalid_args("target", args.command(), target.error().message);
    return target;
}

// Gives the payload as compact JSON text, with `null` for an absent one. The replace handler puts
// U+FFFD in place of invalid UTF-8, where the default handler would throw.
Result<std::string> payload_arg(const CallArgs& args) {
    const nlohmann::json* value = VELORIN_TRY(args.find("payload"));
    return value ? value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : "null";
}

Result<std::string> event_arg(const CallArgs& args) {
    std::string event = VELORIN_TRY(args.string("event"));
    VELORIN_TRY(validate_event_name(event));
    return event;
}

Result<nlohmann::json> listen(Call& c) {
    const std::string event = VELORIN_TRY(event_arg(c.args));
    const EventTarget target = VELORIN_TRY(target_arg(c.args));
    const std::uint32_t handler = VELORIN_TRY(c.args.u32("handler"));
    // The page learns of its listener before the call's answer reaches it.
    const EvaluateScript evaluate = c.module.evaluators().get(c.webview_label());
    // Checked before the registry is touched, so a web view without an evaluator leaves no
    // listener behind that no page knows of.
    if (!evaluate)
        return webview_not_found();
    // The registry assigns the id, so it must be added to before the script that carries the id
    // can be written.
    const std::uint32_t id = c.module.listeners().add(event, target, c.webview_label());
    evaluate(listen_script(event, id, target, handler));
    return nlohmann::json(id);
}

Result<nlohmann::json> unlisten(Call& c) {
    const std::string event = VELORIN_TRY(event_arg(c.args));
    const std::uint32_t id = VELORIN_TRY(c.args.u32("eventId"));
    // The host's entry goes first, then the page is told; the script runs whether or not an entry
    // was found.
    c.module.listeners().remove(event, id, c.webview_label());
    c.module.evaluators().evaluate(c.webview_label(), unlisten_script(event, id));
    return nullptr;
}

Result<nlohmann::json> emit(Call& c) {
    const std::string event = VELORIN_TRY(event_arg(c.args));
    // A payload error returns from here before emit_to_pages is called, so no page sees a
    // half-valid event.
    emit_to_pages(c.module.listeners(), c.module.evaluators(), event, EventTarget{},
                  VELORIN_TRY(payload_arg(c.args)));
    return nullptr;
}

Result<nlohmann::json> emit_to(Call& c) {
    const EventTarget target = VELORIN_TRY(target_arg(c.args));
    const std::string event = VELORIN_TRY(event_arg(c.args));
    emit_to_pages(c.module.listeners(), c.module.evaluators(), event, target,
                  VELORIN_TRY(payload_arg(c.args)));
    return nullptr;
}

constexpr EventModule::Row kCommands[] = {
    {"listen", listen},
    {"unlisten", unlisten},
    {"emit", emit},
    {"emit_to", emit_to},
};

}  // namespace

// Pointers passed in are not owned and must outlive the module.
EventModule::EventModule(ListenerRegistry* listeners, ScriptEvaluators* evaluators)
    : TableModule("event", kCommands, NeedsHost::No),
      m_listeners(listeners),
      m_evaluators(evaluators) {}

// Resolved on each call, since the bridge is not yet known at construction. Without a registry of
// its own, the module must be attached to a bridge before this runs.
ListenerRegistry& EventModule::listeners() const {
    return m_listeners ? *m_listeners : bridge()->listeners();
}

ScriptEvaluators& EventModule::evaluators() const {
    return m_evaluators ? *m_evaluators : bridge()->evaluators();
}

}  // namespace velorin::bridge
