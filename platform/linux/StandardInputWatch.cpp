/*
 * Polls a descriptor on a background thread and runs the handler when there are bytes, or the end
 * of input, to read. The handler has to consume them through availableData, or the next poll
 * returns at once for the same bytes. The mutex guards the handler and the closing flag; the
 * condition variable wakes a thread that has no handler, and a pipe wakes one blocked in poll.
 */
#include "platform/linux/StandardInputWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/StandardInput.h"

namespace platform::linuxworld {

namespace {

constexpr std::size_t readSize = 64 * 1024;

void waitUntilReadable(int fd) {
    pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
    while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
    }
}

}  // namespace

StandardInputWatch::StandardInputWatch(int fd) : fd_(fd), discarded_(readSize) {
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) == 0) {
        wakeRead_ = wake[0];
        wakeWrite_ = wake[1];
    }
}

StandardInputWatch::~StandardInputWatch() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    // The flag is set before both wake-ups, so whichever wait the thread leaves, it finds closing_
    // true. The pipe ends are closed only after the join, as the thread polls one of them.
    changed_.notify_all();
    if (wakeWrite_ >= 0) {
        const char wake = 0;
        [[maybe_unused]] const auto written = ::write(wakeWrite_, &wake, 1);
    }
    if (thread_.joinable()) thread_.join();
    if (wakeRead_ >= 0) ::close(wakeRead_);
    if (wakeWrite_ >= 0) ::close(wakeWrite_);
}

void StandardInputWatch::setReadabilityHandler(std::function<void()> handler) {
    {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
        // The thread starts with the first real handler and is kept: clearing the handler only
        // sends it back to waiting for the next one.
        if (handler_ && !thread_.joinable()) thread_ = std::thread([this] { watch(); });
    }
    changed_.notify_all();
}

std::size_t StandardInputWatch::availableData() {
    for (;;) {
        const auto count = ::read(fd_, discarded_.data(), discarded_.size());
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno == EINTR) continue;
        // A parent may have left the descriptor non-blocking; no bytes yet is not the end.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            waitUntilReadable(fd_);
            continue;
        }
        return 0;
    }
}

void StandardInputWatch::watch() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return handler_ || closing_; });
            if (closing_) return;
        }
        pollfd entries[2] = {{.fd = fd_, .events = POLLIN, .revents = 0},
                             {.fd = wakeRead_, .events = POLLIN, .revents = 0}};
        // Hang-up and an invalid descriptor also end the wait: the read then tells the end.
        if (::poll(entries, wakeRead_ >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
        }
        // The handler may have been cleared or replaced during the poll, so it is fetched afresh.
        // It runs as a copy outside the lock, which lets it call setReadabilityHandler without
        // deadlocking or destroying itself while it runs.
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex_);
            if (closing_) return;
            handler = handler_;
        }
        if (handler) handler();
    }
}

StandardInputWatch& StandardInputWatch::standardInput() {
    // Never destroyed: its thread may be blocked in poll when the process exits.
    static auto* const watch = new StandardInputWatch(STDIN_FILENO);
    return *watch;
}

}  // namespace platform::linuxworld

namespace platform::standardInput {

void setReadabilityHandler(std::function<void()> handler) {
    linuxworld::StandardInputWatch::standardInput().setReadabilityHandler(std::move(handler));
}

std::size_t availableData() {
    return linuxworld::StandardInputWatch::standardInput().availableData();
}

}  // namespace platform::standardInput
