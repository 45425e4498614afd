/*
 * Runs a function on a pthread with a chosen stack size. The new thread gets a raw pointer to a
 * heap-allocated state that the OsThread owns, so the owner can be moved while the thread runs,
 * but the state may be freed only after the join. A null state means there is nothing to join.
 */
#include <pthread.h>

#include <cstring>

#include "base/os_thread.h"

namespace velorin::base {

struct OsThread::State {
    pthread_t handle{};
    std::function<void()> body;
    std::string os_name;
};

namespace {

void* thread_main(void* raw) {
    auto* state = static_cast<OsThread::State*>(raw);
    if (!state->os_name.empty()) {
        // Linux limits thread names to 15 bytes.
        std::string shown = state->os_name.substr(0, 15);
        pthread_setname_np(pthread_self(), shown.c_str());
    }
    state->body();
    return nullptr;
}

}  // namespace

Result<OsThread> OsThread::spawn(std::string os_name, std::size_t stack_size,
                                 std::function<void()> body) {
    auto state = std::make_unique<State>();
    state->body = std::move(body);
    state->os_name = std::move(os_name);

    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0)
        return fail(ErrorKind::Os, std::strerror(rc));
    int rc = pthread_attr_setstacksize(&attr, stack_size);
    // State is filled in before this call, because the new thread may read it at once. On failure
    // no thread exists, and the unique_ptr frees the state.
    if (rc == 0) rc = pthread_create(&state->handle, &attr, thread_main, state.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) return fail(ErrorKind::Os, std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")");
    return OsThread(std::move(state));
}

OsThread::OsThread(std::unique_ptr<State> state) : m_state(std::move(state)) {}
OsThread::OsThread(OsThread&&) noexcept = default;
OsThread& OsThread::operator=(OsThread&& other) noexcept {
    if (this != &other) {
        // Waits for the thread held so far, since replacing its state would free the function it
        // is running. Assignment can therefore block.
        join();
        m_state = std::move(other.m_state);
    }
    return *this;
}
OsThread::~OsThread() { join(); }

void OsThread::join() {
    // Makes a second join, or one on a moved-from object, do nothing; the destructor relies on
    // this.
    if (!m_state) return;
    pthread_join(m_state->handle, nullptr);
    m_state.reset();
}

std::size_t current_thread_stack_size() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    std::size_t size = 0;
    void* addr = nullptr;
    pthread_attr_getstack(&attr, &addr, &size);
    // pthread_getattr_np may allocate inside the attribute object, so it is released after
    // reading.
    pthread_attr_destroy(&attr);
    return size;
}

}  // namespace velorin::base
