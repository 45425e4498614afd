/*
 * Runs posted functions on GLib worker threads, with a cap on how many run at once. Each travels
 * through the pool as a heap pointer.
 */
#include "platform/gtk/worker_pool.h"

#include <algorithm>
#include <memory>

namespace velorin::platform::gtk {

namespace {

void run_task(gpointer data, gpointer) {
    // Takes ownership, so the function and its captures are destroyed on the worker thread once it
    // has run.
    std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
    (*task)();
}

}  // namespace

WorkerPool::WorkerPool() {
    // Not exclusive: the workers are GLib's shared ones, started on demand.
    m_pool = g_thread_pool_new(run_task, nullptr,
                               static_cast<gint>(std::max(2u, g_get_num_processors())), FALSE,
                               nullptr);
}

WorkerPool::~WorkerPool() {
    if (m_pool) g_thread_pool_free(m_pool, FALSE, TRUE);
}

void WorkerPool::post(std::function<void()> task) {
    auto* owned = new std::function<void()>(std::move(task));
    if (!m_pool || !g_thread_pool_push(m_pool, owned, nullptr)) delete owned;
}

}  // namespace velorin::platform::gtk
