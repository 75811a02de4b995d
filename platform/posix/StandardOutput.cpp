#include "platform/posix/StandardOutput.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace platform::posix {

namespace {

// Short enough that an abandoned writer notices soon; a stalled reader costs a wake-up or so a
// tenth of a second.
constexpr int pollMilliseconds = 100;

bool isKept(StandardOutput::Kind kind) {
    return kind == StandardOutput::Kind::kept || kind == StandardOutput::Kind::last;
}

// True once the descriptor has room, or has an error or a gone reader for the write to tell.
bool isWritable(int fd, int milliseconds) {
    pollfd entry{.fd = fd, .events = POLLOUT, .revents = 0};
    return ::poll(&entry, 1, milliseconds) == 1;
}

}  // namespace

StandardOutput::StandardOutput(int fd, std::function<void()> readerGone, std::size_t waitingLimit)
    : fd_(fd), readerGone_(std::move(readerGone)), waitingLimit_(waitingLimit) {
    struct stat facts {};
    if (::fstat(fd_, &facts) == 0) {
        if (S_ISFIFO(facts.st_mode)) descriptor_ = Descriptor::pipe;
        if (S_ISREG(facts.st_mode)) descriptor_ = Descriptor::file;
    }
}

StandardOutput::~StandardOutput() {
    {
        std::lock_guard lock(mutex_);
        state_.close();
    }
    changed_.notify_all();
    if (writer_.joinable()) writer_.join();
}

void StandardOutput::setFullHandler(std::function<void()> full) {
    std::lock_guard lock(mutex_);
    full_ = std::move(full);
}

void StandardOutput::write(std::string_view line, Kind kind) {
    std::unique_lock lock(mutex_);
    if (!state_.takesLines()) return;
    if (kind == Kind::last) {
        state_.seal();
        lastBytes_ = std::string(line);
    }
    // Nothing waits and the descriptor takes the line without blocking: it leaves on the caller's
    // thread, in order, as no other line can overtake it while the lock is held.
    if (waiting_.empty() && state_.line() == OutputState::Line::none && canWriteNow(line.size())) {
        state_.take();
        const bool left = writeChunks(lock, line, false);
        state_.lineDone();
        if (left) {
            if (kind == Kind::last) state_.lastLeft();
            changed_.notify_all();
            return;
        }
    }
    if (kind == Kind::level) {
        std::erase_if(waiting_, [](const Line& waiting) { return waiting.kind == Kind::level; });
    } else if (kind == Kind::growing) {
        // The newest line other than a level: a growing text there is of the same utterance, as a
        // settled text would have come between.
        const auto newest =
            std::find_if(waiting_.rbegin(), waiting_.rend(),
                         [](const Line& waiting) { return waiting.kind != Kind::level; });
        if (newest != waiting_.rend() && newest->kind == Kind::growing) {
            waiting_.erase(std::next(newest).base());
        }
    }
    waiting_.push_back({.bytes = std::string(line), .kind = kind});
    std::function<void()> full;
    if (isKept(kind)) {
        waitingBytes_ += line.size();
        if (waitingBytes_ >= waitingLimit_ && !fullReported_ && full_) {
            fullReported_ = true;
            full = full_;
        }
    }
    if (!writer_.joinable()) writer_ = std::thread([this] { serve(); });
    changed_.notify_all();
    lock.unlock();
    if (full) full();
}

// Only where a write cannot block: a file, or a pipe with room for a line of up to PIPE_BUF bytes
// (which such a pipe takes whole, in one piece). Terminals, sockets and longer lines to a pipe go
// through the writer thread.
bool StandardOutput::canWriteNow(std::size_t size) const {
    if (descriptor_ == Descriptor::file) return true;
    return descriptor_ == Descriptor::pipe && size <= PIPE_BUF && isWritable(fd_, 0);
}

// Called with the lock held. To a pipe, each write is at most PIPE_BUF bytes into room that poll
// has just shown, so it never blocks and is made under the lock, and the state's line says exactly
// whether the reader has part of one. Nothing is written once the state no longer allows it,
// checked under the lock right before each write. A file is written under the lock too; elsewhere
// (a terminal, a socket) the write is made without the lock and may block. On the caller's thread
// (`mayWait` false) the descriptor has just shown room; there the answer is false when it would
// block before the first byte, and the line is to wait. Otherwise false only when the writer is
// to stop.
bool StandardOutput::writeChunks(std::unique_lock<std::mutex>& lock, std::string_view bytes,
                                 bool mayWait) {
    const std::size_t whole = bytes.size();
    const bool isPipe = descriptor_ == Descriptor::pipe;
    bool polled = !mayWait;
    while (!bytes.empty()) {
        if (!state_.mayWrite()) return false;
        if (isPipe && !polled) {
            lock.unlock();
            const bool room = isWritable(fd_, pollMilliseconds);
            lock.lock();
            // The state may have moved meanwhile: it is checked again before the write.
            polled = room;
            continue;
        }
        polled = false;
        ssize_t written = 0;
        if (isPipe) {
            written = ::write(fd_, bytes.data(), std::min<std::size_t>(bytes.size(), PIPE_BUF));
        } else if (descriptor_ == Descriptor::file) {
            written = ::write(fd_, bytes.data(), bytes.size());
        } else {
            lock.unlock();
            written = ::write(fd_, bytes.data(), bytes.size());
            lock.lock();
        }
        if (written >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            state_.wrote(!bytes.empty());
            continue;
        }
        if (errno == EINTR) continue;
        // No room after all, or a parent made the descriptor non-blocking: wait without the lock.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!mayWait && bytes.size() == whole) return false;
            if (!isPipe) {
                lock.unlock();
                isWritable(fd_, pollMilliseconds);
                lock.lock();
            }
            continue;
        }
        state_.wrote(false);
        if (errno == EPIPE) {
            lock.unlock();
            readerGone_();
            lock.lock();
        }
        // The result of a write is not tested otherwise: the line is gone.
        return true;
    }
    state_.wrote(false);
    return true;
}

void StandardOutput::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] {
            return (!waiting_.empty() && state_.mayWrite()) ||
                   state_.stream() == OutputState::Stream::closing;
        });
        if (state_.stream() == OutputState::Stream::closing) return;
        // A line is taken only once the pipe has room for it: until then it still waits, where a
        // newer growing text or level can replace it.
        if (descriptor_ == Descriptor::pipe) {
            lock.unlock();
            const bool room = isWritable(fd_, pollMilliseconds);
            lock.lock();
            if (!room || waiting_.empty() || !state_.mayWrite()) continue;
        }
        Line line = std::move(waiting_.front());
        waiting_.pop_front();
        state_.take();
        const bool left = writeChunks(lock, line.bytes, true);
        state_.lineDone();
        if (isKept(line.kind) && state_.mayWrite()) waitingBytes_ -= line.bytes.size();
        if (left && line.kind == Kind::last) state_.lastLeft();
        changed_.notify_all();
    }
}

void StandardOutput::drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock,
                  [this] { return waiting_.empty() && state_.line() == OutputState::Line::none; });
}

void StandardOutput::abandon(std::string_view lastLine) {
    std::lock_guard lock(mutex_);
    std::string last;
    if (state_.stream() == OutputState::Stream::open) {
        last = std::string(lastLine);
    } else if (state_.stream() == OutputState::Stream::sealed) {
        last = lastBytes_;
    }
    state_.abandon();
    waiting_.clear();
    waitingBytes_ = 0;
    changed_.notify_all();
    // After part of a line, or beside a write that may be under way, the line would not be whole.
    const auto line = state_.line();
    if (last.empty() || line == OutputState::Line::partway ||
        (line == OutputState::Line::whole && descriptor_ == Descriptor::other)) {
        return;
    }
    if (descriptor_ == Descriptor::file) {
        [[maybe_unused]] const auto written = ::write(fd_, last.data(), last.size());
    } else if (descriptor_ == Descriptor::pipe && last.size() <= PIPE_BUF) {
        // Into whatever room the pipe has, even less than poll asks for: a pipe takes a write of
        // up to PIPE_BUF bytes whole or not at all, and without blocking it never waits. The
        // descriptor's flags are the description's, shared with whoever else holds it: they are
        // put back at once.
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags >= 0 && ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) == 0) {
            [[maybe_unused]] const auto written = ::write(fd_, last.data(), last.size());
            ::fcntl(fd_, F_SETFL, flags);
        }
    } else if (last.size() <= PIPE_BUF && isWritable(fd_, 0)) {
        // A pipe with room takes it whole; a terminal or socket that polls writable takes this
        // much at once in practice.
        [[maybe_unused]] const auto written = ::write(fd_, last.data(), last.size());
    }
}

}  // namespace platform::posix
