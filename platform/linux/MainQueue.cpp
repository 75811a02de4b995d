#include "platform/linux/MainQueue.h"

#include <time.h>
#include <unistd.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/RunLoop.h"

namespace platform::linuxworld {

struct MainQueue::Loop {
    asio::io_context context;
    // Without work of its own the context would return from run at once.
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning =
        asio::make_work_guard(context);
};

MainQueue::MainQueue() : loop_(std::make_unique<Loop>()) {}

MainQueue::~MainQueue() = default;

void MainQueue::post(std::function<void()> work) {
    asio::post(loop_->context, std::move(work));
}

void MainQueue::postAfter(double seconds, std::function<void()> work) {
    if (!(seconds > 0)) seconds = 0;  // also NaN
    const auto due = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(seconds));
    // The timer is made on the queue's own thread, so that no timer is ever touched from two
    // threads; the due time is fixed now, at submission.
    post([this, due, work = std::move(work)]() mutable {
        std::shared_ptr<asio::steady_timer> timer;
        try {
            timer = std::make_shared<asio::steady_timer>(loop_->context, due);
        } catch (const std::system_error&) {
            // No descriptor for the timers (see prepareDelayedWork): a thread waits instead.
            std::thread([this, due, work = std::move(work)]() mutable {
                std::this_thread::sleep_until(due);
                post(std::move(work));
            }).detach();
            return;
        }
        timer->async_wait([timer, work = std::move(work)](const std::error_code& error) {
            if (!error) work();
        });
    });
}

bool MainQueue::prepareDelayedWork() {
    try {
        // The first timer makes the context's reactor; later ones only use it.
        const asio::steady_timer probe(loop_->context);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void MainQueue::run() {
    loop_->context.run();
}

void MainQueue::stop() {
    loop_->context.stop();
}

MainQueue& MainQueue::main() {
    // Never destroyed: the process ends with _exit while other threads may still post.
    static auto* const queue = new MainQueue;
    return *queue;
}

}  // namespace platform::linuxworld

namespace platform {

void runMainRunLoop() {
    linuxworld::MainQueue::main().run();
    for (;;) ::pause();
}

void dispatchToMain(std::function<void()> work) {
    linuxworld::MainQueue::main().post(std::move(work));
}

void dispatchToMainAfter(double seconds, std::function<void()> work) {
    linuxworld::MainQueue::main().postAfter(seconds, std::move(work));
}

double now() {
    timespec instant{};
    ::clock_gettime(CLOCK_REALTIME, &instant);
    return static_cast<double>(instant.tv_sec) + static_cast<double>(instant.tv_nsec) * 1e-9;
}

}  // namespace platform
