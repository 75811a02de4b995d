/*
 * Runs queued work in time order on one thread, on a virtual clock that jumps from one entry to
 * the next or on the wall clock. The queue is keyed by time and a running number, so entries with
 * equal times run in the order they were scheduled. A mutex guards the shared state, and run
 * releases it around each piece of work, which may therefore schedule more.
 */
#include "platform/scripted/Scheduler.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace scripted {

Nanoseconds toNanoseconds(double seconds) {
    // Written as a negation so that NaN gives 0 too, like negative times.
    if (!(seconds > 0)) return 0;
    constexpr double largest = 9.0e18;
    const double nanoseconds = seconds * 1.0e9;
    // 9.0e18 lies just below 2^63, so the cast stays defined.
    if (nanoseconds >= largest) return static_cast<Nanoseconds>(largest);
    return std::llround(nanoseconds);
}

void Scheduler::reset() {
    // The work is destroyed outside the lock: it may hold objects whose destructors schedule.
    decltype(queue_) dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(queue_);
        now_ = 0;
        scheduled_ = 0;
        isWallClock_ = false;
        start_ = std::chrono::steady_clock::now();
    }
}

void Scheduler::useWallClock() {
    std::lock_guard lock(mutex_);
    isWallClock_ = true;
}

Nanoseconds Scheduler::elapsed() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                start_)
        .count();
}

// A time already past is raised to now, so the clock never runs backwards. The returned place lets
// rescheduleAt keep the same rank among equal times.
std::uint64_t Scheduler::scheduleAt(Nanoseconds at, std::function<void()> work) {
    std::lock_guard lock(mutex_);
    const auto place = scheduled_++;
    queue_.emplace(std::pair(std::max(at, now_), place), std::move(work));
    return place;
}

void Scheduler::rescheduleAt(Nanoseconds at, std::uint64_t place, std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.insert_or_assign(std::pair(std::max(at, now_), place), std::move(work));
}

void Scheduler::scheduleAfter(double seconds, std::function<void()> work) {
    std::lock_guard lock(mutex_);
    const Nanoseconds delay = toNanoseconds(seconds);
    // Compares by subtraction because the sum itself could overflow.
    const Nanoseconds at = delay > std::numeric_limits<Nanoseconds>::max() - now_
                               ? std::numeric_limits<Nanoseconds>::max()
                               : now_ + delay;
    queue_.emplace(std::pair(at, scheduled_++), std::move(work));
}

void Scheduler::scheduleFromOutside(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        // On the wall clock now_ stays at the last work's time during a wait: after work at 1 s,
        // an arrival at 1.4 s is stamped 1.4.
        const auto at = isWallClock_ ? std::max(now_, elapsed()) : now_;
        queue_.emplace(std::pair(at, scheduled_++), std::move(work));
    }
    arrived_.notify_all();
}

Nanoseconds Scheduler::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void Scheduler::run(Nanoseconds until) {
    std::unique_lock lock(mutex_);
    for (;;) {
        const bool isDue = !queue_.empty() && queue_.begin()->first.first <= until;
        if (isWallClock_) {
            // Waits for the next thing's time or for `until`, whichever is first; work from
            // outside may come earlier and wakes the wait.
            const auto target = isDue ? queue_.begin()->first.first : until;
            if (elapsed() < target) {
                arrived_.wait_until(lock, start_ + std::chrono::nanoseconds(target));
                // The wait may also end early, so the queue's front is looked at afresh.
                continue;
            }
        } else if (queue_.empty()) {
            return;
        }
        if (!isDue) {
            now_ = std::max(now_, until);
            return;
        }
        const auto next = queue_.begin();
        now_ = next->first.first;
        // Taken out before unlocking, since the work may change the queue. If it throws, as
        // exitProcess can, its entry is already gone and the lock is free.
        auto work = std::move(next->second);
        queue_.erase(next);
        lock.unlock();
        work();
        // Destroyed outside the lock too: it may hold objects whose destructors schedule.
        work = nullptr;
        lock.lock();
    }
}

}  // namespace scripted
