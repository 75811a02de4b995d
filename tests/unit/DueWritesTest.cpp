// The files the process still owes at its exit: the exit waits for them, but never past the
// stop's bound.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/posix/DueWrites.h"

using namespace platform::posix;
using namespace std::chrono_literals;

namespace {

TEST(DueWrites, TheExitWaitsForEveryWriteDueUntilItIsDone) {
    EXPECT_TRUE(awaitDueWritesUntil(DueClock::now()));  // none due: no wait

    auto first = std::make_unique<DueWrite>();
    auto second = std::make_unique<DueWrite>();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::this_thread::sleep_for(20ms);
        first.reset();
        std::this_thread::sleep_for(20ms);
        done = true;
        second.reset();
    });
    EXPECT_TRUE(awaitDueWritesUntil(DueClock::now() + 60s));
    EXPECT_TRUE(done);
    writer.join();
}

// A file system that hangs: the write never finishes, and the exit goes at the stop's bound all
// the same; a later stop does not move the bound.
TEST(DueWrites, AWriteThatNeverFinishesIsGivenUpAtTheStopsBound) {
    const DueWrite hung;
    const auto stopped = DueClock::now();
    boundExitBy(stopped + 300ms);
    boundExitBy(stopped + 1h);
    EXPECT_FALSE(awaitDueWrites());
    const auto waited = DueClock::now() - stopped;
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 1500ms);  // the stop's bound, with the slack a loaded machine needs
}

}  // namespace
