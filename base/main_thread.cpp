/*
 * Holds one process-wide thread id, atomic so that threads can compare against it while another
 * stores it. Before marking, the id matches no running thread.
 */
#include "base/main_thread.h"

#include <atomic>
#include <thread>

namespace velorin {
namespace {
std::atomic<std::thread::id> g_main_thread{};
}

void mark_main_thread() { g_main_thread.store(std::this_thread::get_id()); }
bool on_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

}  // namespace velorin
