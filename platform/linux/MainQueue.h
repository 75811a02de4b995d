#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <functional>

// The main queue of the Linux world: work runs on whichever thread calls `run`, one item at a
// time, in submission order; delayed work once its time has come. The process has one, on the
// main thread; tests make their own.
namespace platform::linuxworld {

class MainQueue {
  public:
    MainQueue();

    // Both callable from any thread.
    void post(std::function<void()> work);
    // Due on the monotonic clock, so a wall clock set back or forward does not move it.
    void postAfter(double seconds, std::function<void()> work);

    // Runs work until `stop`; the process's queue is never stopped.
    void run();
    void stop();

    // The process's queue, served by the main thread once the run loop runs.
    static MainQueue& main();

  private:
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning_;
};

}  // namespace platform::linuxworld
