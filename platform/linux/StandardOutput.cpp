#include "platform/linux/StandardOutput.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace platform::linuxworld {

namespace {

void waitUntilWritable(int fd) {
    pollfd entry{.fd = fd, .events = POLLOUT, .revents = 0};
    while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
    }
}

}  // namespace

StandardOutput::StandardOutput(int fd, std::function<void()> readerGone)
    : fd_(fd), readerGone_(std::move(readerGone)) {}

StandardOutput::~StandardOutput() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (writer_.joinable()) writer_.join();
}

void StandardOutput::write(std::string_view line) {
    hand(line, false);
}

void StandardOutput::writeReplaceable(std::string_view line) {
    hand(line, true);
}

void StandardOutput::hand(std::string_view line, bool replaceable) {
    std::unique_lock lock(mutex_);
    // Nothing waits and the descriptor has room: the line leaves on the caller's thread, in order,
    // as no other line can overtake it while the lock is held.
    if (waiting_.empty() && !writing_ && canWriteNow(line.size())) {
        writeWhole(line);
        return;
    }
    if (replaceable) {
        const auto stale = std::find_if(waiting_.begin(), waiting_.end(),
                                        [](const Line& waiting) { return waiting.replaceable; });
        if (stale != waiting_.end()) waiting_.erase(stale);
    } else {
        changed_.wait(lock, [this] { return waitingBytes_ < waitingLimit || closing_; });
        waitingBytes_ += line.size();
    }
    waiting_.push_back({.bytes = std::string(line), .replaceable = replaceable});
    if (!writer_.joinable()) writer_ = std::thread([this] { serve(); });
    changed_.notify_all();
}

// A pipe that polls writable has room for a write of up to PIPE_BUF bytes without blocking;
// longer lines to a pipe or socket go through the writer thread. Files and ttys take any line.
bool StandardOutput::canWriteNow(std::size_t size) const {
    pollfd entry{.fd = fd_, .events = POLLOUT, .revents = 0};
    if (::poll(&entry, 1, 0) != 1) return false;
    // An error or a gone reader is for the write to tell.
    if ((entry.revents & POLLOUT) == 0) return true;
    if (size <= PIPE_BUF) return true;
    struct stat facts {};
    if (::fstat(fd_, &facts) != 0) return false;
    return !S_ISFIFO(facts.st_mode) && !S_ISSOCK(facts.st_mode);
}

void StandardOutput::writeWhole(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(fd_, bytes.data(), bytes.size());
        if (written >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (errno == EINTR) continue;
        // A parent may have made the pipe non-blocking; the line still leaves whole.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            waitUntilWritable(fd_);
            continue;
        }
        if (errno == EPIPE) readerGone_();
        return;
    }
}

void StandardOutput::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !waiting_.empty() || closing_; });
        if (waiting_.empty()) return;
        Line line = std::move(waiting_.front());
        waiting_.pop_front();
        writing_ = true;
        lock.unlock();
        writeWhole(line.bytes);
        lock.lock();
        writing_ = false;
        if (!line.replaceable) waitingBytes_ -= line.bytes.size();
        changed_.notify_all();
    }
}

void StandardOutput::drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.empty() && !writing_; });
}

}  // namespace platform::linuxworld
