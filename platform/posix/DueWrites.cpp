/*
 * Counts the writes still due, so that an exit can sleep until none is left or a deadline passes.
 * One mutex guards the count and the stop's bound. Each DueWrite raises the count while it lives
 * and wakes the waiting exit when it goes.
 */
#include "platform/posix/DueWrites.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace platform::posix {

namespace {

struct Due {
    std::mutex mutex;
    std::condition_variable allDone;
    int writes = 0;
    std::optional<DueClock::time_point> stopBound;
};

Due& due() {
    // Never destroyed: the process ends with _exit while a writer may still hold it.
    static auto* const state = new Due;
    return *state;
}

}  // namespace

DueWrite::DueWrite() {
    auto& state = due();
    std::lock_guard lock(state.mutex);
    ++state.writes;
}

DueWrite::~DueWrite() {
    auto& state = due();
    {
        std::lock_guard lock(state.mutex);
        --state.writes;
    }
    state.allDone.notify_all();
}

void boundExitBy(DueClock::time_point bound) {
    auto& state = due();
    std::lock_guard lock(state.mutex);
    // Told 5 s ahead and then 3 s, it keeps 3 s; a later 8 s changes nothing.
    if (!state.stopBound || bound < *state.stopBound) state.stopBound = bound;
}

bool awaitDueWrites() {
    std::optional<DueClock::time_point> bound;
    {
        auto& state = due();
        std::lock_guard lock(state.mutex);
        // Copied out so that the lock is released: awaitDueWritesUntil takes the same mutex, which
        // is not recursive.
        bound = state.stopBound;
    }
    return awaitDueWritesUntil(bound.value_or(
        DueClock::now() + std::chrono::duration_cast<DueClock::duration>(
                              std::chrono::duration<double>(unstoppedExitWaitSeconds))));
}

bool awaitDueWritesUntil(DueClock::time_point deadline) {
    auto& state = due();
    std::unique_lock lock(state.mutex);
    // The count is tested before the clock, so a deadline already past still gives true when
    // nothing is due.
    return state.allDone.wait_until(lock, deadline, [&] { return state.writes == 0; });
}

}  // namespace platform::posix
