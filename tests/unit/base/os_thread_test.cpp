#include "base/os_thread.h"

#include <gtest/gtest.h>

namespace velorin::base {
namespace {

TEST(OsThread, RunsWithTheRequestedStack) {
    constexpr std::size_t kStack = 8 * 1024 * 1024;
    std::size_t seen = 0;
    auto thread = OsThread::spawn("stack-test", kStack, [&] { seen = current_thread_stack_size(); });
    ASSERT_TRUE(thread) << thread.error().message;
    thread->join();
    // The system may round up to its page or allocation granularity, never down.
    EXPECT_GE(seen, kStack);
    EXPECT_LT(seen, kStack + 1024 * 1024);
}

TEST(OsThread, ReportsTheSystemErrorWhenTheStackCannotBeHad) {
    // Far beyond any address space: creation fails and the error carries the system's text.
    auto thread = OsThread::spawn("huge", std::size_t{1} << 62, [] {});
    ASSERT_FALSE(thread);
    EXPECT_FALSE(thread.error().message.empty());
}

}  // namespace
}  // namespace velorin::base
