#include "platform/win32/worker_pool.h"

#include <memory>

namespace velorin::platform::win32 {

namespace {

void CALLBACK run_task(PTP_CALLBACK_INSTANCE, void* data) {
    std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
    (*task)();
}

}  // namespace

WorkerPool::WorkerPool() {
    InitializeThreadpoolEnvironment(&m_environment);
    PTP_CLEANUP_GROUP cleanup = CreateThreadpoolCleanupGroup();
    if (cleanup) SetThreadpoolCallbackCleanupGroup(&m_environment, cleanup, nullptr);
    m_cleanup = cleanup;
}

WorkerPool::~WorkerPool() {
    finish();
    DestroyThreadpoolEnvironment(&m_environment);
}

void WorkerPool::finish() {
    if (PTP_CLEANUP_GROUP cleanup = m_cleanup.exchange(nullptr)) {
        // FALSE: tasks still queued run too, so that each one answers or drops what it holds.
        CloseThreadpoolCleanupGroupMembers(cleanup, FALSE, nullptr);
        CloseThreadpoolCleanupGroup(cleanup);
    }
}

void WorkerPool::post(std::function<void()> task) {
    auto* owned = new std::function<void()>(std::move(task));
    // Without a cleanup group the pool could not wait for the task: it is not started.
    if (!m_cleanup.load() || !TrySubmitThreadpoolCallback(run_task, owned, &m_environment)) delete owned;
}

}  // namespace velorin::platform::win32
