#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

// Virtual time: one thing runs at a time, and when nothing is runnable the clock jumps to the next
// scheduled thing. Times are whole nanoseconds, so that equal times in a scenario are equal here.
// On the wall clock instead, each thing waits until its time has come in real time, and work may
// arrive from another thread at any moment; the order of things stays the same.
namespace scripted {

using Nanoseconds = std::int64_t;

// Seconds to the nearest nanosecond; negative and NaN count as no time, the rest saturates.
Nanoseconds toNanoseconds(double seconds);

class Scheduler {
  public:
    // Empties the queue and sets the clock back to 0, in virtual time.
    void reset();

    // From now on, times are waited for on the wall clock, counted from the last reset.
    void useWallClock();

    // Things due at the same time run in the order in which they were scheduled. A time already
    // past counts as now. Gives the work's place in that order.
    std::uint64_t scheduleAt(Nanoseconds at, std::function<void()> work);
    // Schedules work again in the place an earlier `scheduleAt` gave: something that comes back
    // later keeps its rank among things due at the same time. One place holds one thing at a time.
    void rescheduleAt(Nanoseconds at, std::uint64_t place, std::function<void()> work);
    void scheduleAfter(double seconds, std::function<void()> work);
    // From another thread: work due now, which on the wall clock is the time that has really
    // passed. It wakes a run that waits.
    void scheduleFromOutside(std::function<void()> work);

    Nanoseconds now() const;

    // Runs scheduled things in order until none is left or the next is due after `until`; in the
    // latter case the clock stops at `until`. Work scheduled while running joins the queue. On the
    // wall clock an empty queue is no end, as more may come from outside: it runs until `until`.
    void run(Nanoseconds until);

  private:
    Nanoseconds elapsed() const;

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    bool isWallClock_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    Nanoseconds now_ = 0;
    std::uint64_t scheduled_ = 0;
    std::map<std::pair<Nanoseconds, std::uint64_t>, std::function<void()>> queue_;
};

}  // namespace scripted
