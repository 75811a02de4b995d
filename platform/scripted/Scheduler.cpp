#include "platform/scripted/Scheduler.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace scripted {

Nanoseconds toNanoseconds(double seconds) {
    if (!(seconds > 0)) return 0;
    constexpr double largest = 9.0e18;
    const double nanoseconds = seconds * 1.0e9;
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
    }
}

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
    const Nanoseconds at = delay > std::numeric_limits<Nanoseconds>::max() - now_
                               ? std::numeric_limits<Nanoseconds>::max()
                               : now_ + delay;
    queue_.emplace(std::pair(at, scheduled_++), std::move(work));
}

Nanoseconds Scheduler::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void Scheduler::run(Nanoseconds until) {
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return;
            const auto next = queue_.begin();
            if (next->first.first > until) {
                now_ = std::max(now_, until);
                return;
            }
            now_ = next->first.first;
            work = std::move(next->second);
            queue_.erase(next);
        }
        work();
    }
}

}  // namespace scripted
