// The backend's worker threads: GLib's thread pool.
#pragma once

#include <glib.h>

#include <functional>

namespace velorin::platform::gtk {

class WorkerPool {
  public:
    WorkerPool();
    // Runs every task already handed over, then returns; answers they send to the main context
    // after its loop has stopped are dropped there.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Any thread. A task the pool refuses is dropped, and with it whatever it holds.
    void post(std::function<void()> task);

  private:
    GThreadPool* m_pool = nullptr;
};

}  // namespace velorin::platform::gtk
