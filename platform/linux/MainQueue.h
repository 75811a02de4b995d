#pragma once

#include <functional>
#include <memory>

// The main queue of the Linux world: work runs on whichever thread calls `run`, one item at a
// time, in submission order; delayed work once its time has come. The process has one, on the
// main thread; tests make their own.
namespace platform::linuxworld {

class MainQueue {
  public:
    MainQueue();
    ~MainQueue();

    // Both callable from any thread.
    void post(std::function<void()> work);
    // Due on the monotonic clock, so a wall clock set back or forward does not move it.
    void postAfter(double seconds, std::function<void()> work);

    // Builds, once, what delayed work needs (an epoll set, an eventfd, a timerfd); false while
    // the process lacks the descriptors for it. Any thread; delayed work is sound only after true.
    bool prepareDelayedWork();

    // Runs work until `stop`; the process's queue is never stopped.
    void run();
    void stop();

    // The process's queue, served by the main thread once the run loop runs.
    static MainQueue& main();

  private:
    // Asio stays out of this header, so that only one file builds it.
    struct Loop;
    std::unique_ptr<Loop> loop_;
};

}  // namespace platform::linuxworld
