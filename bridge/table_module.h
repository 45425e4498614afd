// The one shape of a command module: a table of rows {name, handler}. The base finds the row,
// checks that there is a host when the module needs one, reads the call's arguments once, holds
// the module's lock when the module keeps one, and answers with what the handler gives back.
//
//   class WindowModule final : public TableModule<WindowModule> { ... };
//   constexpr WindowModule::Row kCommands[] = {{"title", title}, ...};
//
// A handler gets one small view of the call (ModuleCall) and answers in one of three ways:
//   Result<json> (Call&)            a JSON value, or an error: the usual answer;
//   Result<InvokeResponse> (Call&)  an answer of its own making (raw bytes, ...), or an error;
//   void (Call&)                    nothing now: the handler owns `call.invoke` and resolves it
//                                   itself, now or later.
#pragma once

#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/command_module.h"
#include "bridge/modules/module_args.h"

namespace velorin::bridge {

// Whether a module's commands need the application (bridge::Host) to answer. A module that needs
// it answers "not implemented" until it is initialised.
enum class NeedsHost { Yes, No };
// Whether the base holds the module's lock while a handler runs.
enum class ModuleLock { None, PerCall };

// What the handlers of a module without per-call state see in ModuleCall::state.
struct NoCallState {};

// One call as a handler sees it.
template <class Module, class State = NoCallState>
struct ModuleCall {
    Module& module;
    Host* host;  // null only in a module that answers without one (NeedsHost::No)
    // The call itself. A handler that resolves it on its own moves it away only after reading its
    // arguments: `args` reads the request's body in place.
    Invoke& invoke;
    const CallArgs& args;
    // What the module's handlers leave for the module's settle step (TableModule::settle).
    State state;

    std::string_view command() const { return args.command(); }
    const std::string& webview_label() const { return invoke.webview_label; }
    const std::string& window_label() const { return invoke.window_label; }
};

// One row of a command table.
template <class Call>
struct CommandRow {
    using Answers = Result<nlohmann::json> (*)(Call&);
    using Responds = Result<InvokeResponse> (*)(Call&);
    using Resolves = void (*)(Call&);

    constexpr CommandRow(std::string_view name, Answers handler) : name(name), answers(handler) {}
    constexpr CommandRow(std::string_view name, Responds handler) : name(name), responds(handler) {}
    constexpr CommandRow(std::string_view name, Resolves handler) : name(name), resolves(handler) {}

    std::string_view name;
    // Exactly one of these is set.
    Answers answers = nullptr;
    Responds responds = nullptr;
    Resolves resolves = nullptr;
};

template <class Module, class State = NoCallState>
class TableModule : public CommandModule {
  public:
    using Call = ModuleCall<Module, State>;
    using Row = CommandRow<Call>;

    bool knows_command(std::string_view command) const final { return find(command) != nullptr; }
    void invoke(std::string_view command, Invoke call) final;

  protected:
    // `rows` live as long as the module (a table in static storage).
    TableModule(std::string name, std::span<const Row> rows, NeedsHost needs_host,
                ModuleLock lock = ModuleLock::None)
        : CommandModule(std::move(name)), m_rows(rows), m_needs_host(needs_host), m_lock(lock) {}

    // The lock that ModuleLock::PerCall holds around each handler; the module's other entries
    // (run events, menu activations) take it too.
    std::mutex& mutex() const { return m_mutex; }

    // Runs after a JSON handler, once the module's lock is released and before the answer goes:
    // work that must not happen under the lock, whose failure becomes the answer.
    virtual void settle(Call& /*call*/, Result<nlohmann::json>& /*result*/) {}

  private:
    const Row* find(std::string_view command) const {
        for (const Row& row : m_rows)
            if (row.name == command)
                return &row;
        return nullptr;
    }

    std::span<const Row> m_rows;
    NeedsHost m_needs_host;
    ModuleLock m_lock;
    mutable std::mutex m_mutex;
};

template <class Module, class State>
void TableModule<Module, State>::invoke(std::string_view command, Invoke call) {
    const Row* row = find(command);
    Host* host = this->host();
    if (!row || (m_needs_host == NeedsHost::Yes && !host))
        return call.resolve(not_implemented(command));
    const CallArgs args(call.request, command);
    Call view{static_cast<Module&>(*this), host, call, args, State{}};
    std::unique_lock lock(m_mutex, std::defer_lock);
    if (m_lock == ModuleLock::PerCall)
        lock.lock();

    if (row->resolves)
        return row->resolves(view);
    if (row->responds) {
        Result<InvokeResponse> response = row->responds(view);
        if (lock.owns_lock())
            lock.unlock();
        return call.resolve(response ? std::move(*response) : error_answer(response.error()));
    }
    Result<nlohmann::json> result = row->answers(view);
    if (lock.owns_lock())
        lock.unlock();
    settle(view, result);
    call.resolve(answer(result));
}

}  // namespace velorin::bridge
