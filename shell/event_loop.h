// The event loop's control state and its handler boundary.
//
// The pump itself belongs to the backend (wait_and_dispatch); this class decides, after every
// dispatch, whether to go on, to leave with a status, or to raise a fatal stop that a handler
// ran into.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "base/fatal.h"

namespace velorin::shell {

class ControlFlow {
public:
    static ControlFlow wait() { return ControlFlow(std::nullopt); }
    static ControlFlow exit_with(int status) { return ControlFlow(status); }
    bool is_exit() const { return m_exit.has_value(); }
    int exit_status() const { return m_exit.value_or(0); }
    friend bool operator==(const ControlFlow&, const ControlFlow&) = default;

private:
    explicit ControlFlow(std::optional<int> exit) : m_exit(exit) {}
    std::optional<int> m_exit;
};

class EventLoop {
public:
    // Runs one event handler. A fatal stop inside it is caught here and held: the pump raises
    // it again outside the handler, and while it is held no further events reach handlers.
    void handle(const std::function<void()>& handler);

    ControlFlow control() const { return m_control; }
    void set_control(ControlFlow control) { m_control = control; }
    bool handling() const { return m_depth > 0; }
    bool stop_held() const { return m_held.has_value(); }

    // Runs `dispatch_one` (one blocking native dispatch) until the control state says exit and
    // no handler is running. Returns the exit status. A held fatal stop is raised again here,
    // on the main thread outside every handler, as a FatalStop exception.
    int pump(const std::function<void()>& dispatch_one);

private:
    void hold_unexpected(std::string_view what);

    ControlFlow m_control = ControlFlow::wait();
    int m_depth = 0;
    std::optional<FatalStop> m_held;
};

}  // namespace velorin::shell
