// A native thread with an explicitly sized stack. std::thread cannot set the stack size, and the
// default differs between systems (and can be changed through the environment on some), so the
// few threads that need a known stack are made here.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"

namespace velorin::base {

class OsThread {
public:
    // Starts `body` on a new thread with a stack of exactly `stack_size` bytes. `os_name` is the
    // name shown by system tools (cut to what the system allows). The error carries the
    // operating system's own text.
    static Result<OsThread> spawn(std::string os_name, std::size_t stack_size,
                                  std::function<void()> body);

    OsThread(OsThread&&) noexcept;
    OsThread& operator=(OsThread&&) noexcept;
    OsThread(const OsThread&) = delete;
    OsThread& operator=(const OsThread&) = delete;
    ~OsThread();  // joins a thread that was not joined

    void join();
    bool joinable() const { return m_state != nullptr; }

    struct State;

private:
    explicit OsThread(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// The stack size that the calling thread actually has, as the system reports it; 0 when unknown.
std::size_t current_thread_stack_size();

}  // namespace velorin::base
