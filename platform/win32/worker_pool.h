// The backend's worker threads: the Windows thread pool, with a cleanup group so that the pool
// can wait for its tasks when the backend goes.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>

namespace velorin::platform::win32 {

class WorkerPool {
  public:
    WorkerPool();
    // Runs every task already handed over, then returns.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Any thread. A task the pool refuses is dropped, and with it whatever it holds.
    void post(std::function<void()> task);
    // Runs every task already handed over, then refuses new ones. The backend calls it first
    // when it goes, so that no task still posts to a main thread that is tearing down.
    void finish();

  private:
    TP_CALLBACK_ENVIRON m_environment{};
    std::atomic<PTP_CLEANUP_GROUP> m_cleanup = nullptr;
};

}  // namespace velorin::platform::win32
