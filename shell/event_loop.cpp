#include "shell/event_loop.h"

#include <exception>
#include <string>

namespace velorin::shell {

void EventLoop::handle(const std::function<void()>& handler) {
    if (m_held) return;
    // Every event starts from "wait", unless an exit with status 0 is already decided.
    if (!(m_control.is_exit() && m_control.exit_status() == 0)) m_control = ControlFlow::wait();
    ++m_depth;
    try {
        handler();
    } catch (FatalStop& stop) {
        // The report was written where the stop happened; only the unwinding is held.
        m_held = std::move(stop);
    } catch (const std::exception& e) {
        // Nothing may unwind through the window system's C frames: an escaped exception is an
        // unrecoverable error like any other.
        hold_unexpected(e.what());
    } catch (...) {
        hold_unexpected("unknown exception");
    }
    --m_depth;
}

void EventLoop::hold_unexpected(std::string_view what) {
    try {
        fatal_stop(std::string("unexpected exception in an event handler: ") + std::string(what));
    } catch (FatalStop& stop) {
        m_held = std::move(stop);
    }
}

int EventLoop::pump(const std::function<void()>& dispatch_one) {
    while (true) {
        if (m_held) {
            FatalStop stop = std::move(*m_held);
            m_held.reset();
            throw stop;
        }
        if (m_control.is_exit() && m_depth == 0) return m_control.exit_status();
        dispatch_one();
    }
}

}  // namespace velorin::shell
