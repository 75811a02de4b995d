// Standard output through its file handle, one write per line, with a serial dispatch queue for
// the lines that must wait for the reader.
#import <Foundation/Foundation.h>
#include <dispatch/dispatch.h>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

#include "platform/macos/StandardOutput.h"

namespace platform::macworld::standardOutput {

namespace {

constexpr std::size_t waitingLimit = 1 << 20;

struct Line {
    std::string bytes;
    bool replaceable = false;
};

std::mutex mutex;
std::condition_variable changed;
std::deque<Line> waiting;
std::size_t waitingBytes = 0;
bool writing = false;  // a line is on its way, outside the lock

dispatch_queue_t writer() {
    static dispatch_queue_t const queue =
        dispatch_queue_create("standard output", DISPATCH_QUEUE_SERIAL);
    return queue;
}

bool isBrokenPipe(NSError* _Nullable error) {
    for (; error; error = error.userInfo[NSUnderlyingErrorKey]) {
        if ([error.domain isEqualToString:NSPOSIXErrorDomain] && error.code == EPIPE) return true;
    }
    return false;
}

void writeWhole(std::string_view bytes) {
    @autoreleasepool {
        NSData* line = [NSData dataWithBytesNoCopy:const_cast<char*>(bytes.data())
                                            length:bytes.size()
                                      freeWhenDone:NO];
        NSError* error = nil;
        if ([[NSFileHandle fileHandleWithStandardOutput] writeData:line error:&error]) return;
        // Nobody reads the events any more, so nobody can end the session or learn what it
        // hears: exiting releases the microphone at once.
        if (isBrokenPipe(error)) ::_exit(0);
    }
}

// A pipe that polls writable has room for a write of up to PIPE_BUF bytes without blocking;
// longer lines to a pipe or socket go through the queue. Files and terminals take any line.
bool canWriteNow(std::size_t size) {
    pollfd entry{.fd = STDOUT_FILENO, .events = POLLOUT, .revents = 0};
    if (::poll(&entry, 1, 0) != 1) return false;
    // An error or a gone reader is for the write to tell.
    if ((entry.revents & POLLOUT) == 0) return true;
    if (size <= PIPE_BUF) return true;
    struct stat facts {};
    if (::fstat(STDOUT_FILENO, &facts) != 0) return false;
    return !S_ISFIFO(facts.st_mode) && !S_ISSOCK(facts.st_mode);
}

// On the queue: one block per line handed over; a level replaced meanwhile leaves a block with
// nothing to do.
void serveOne() {
    std::unique_lock lock(mutex);
    if (waiting.empty()) return;
    Line line = std::move(waiting.front());
    waiting.pop_front();
    writing = true;
    lock.unlock();
    writeWhole(line.bytes);
    lock.lock();
    writing = false;
    if (!line.replaceable) waitingBytes -= line.bytes.size();
    changed.notify_all();
}

}  // namespace

void write(std::string_view line, bool replaceable) {
    std::unique_lock lock(mutex);
    // Nothing waits and the descriptor has room: the line leaves on the caller's thread, in order,
    // as no other line can overtake it while the lock is held.
    if (waiting.empty() && !writing && canWriteNow(line.size())) {
        writeWhole(line);
        return;
    }
    if (replaceable) {
        const auto stale = std::find_if(waiting.begin(), waiting.end(),
                                        [](const Line& queued) { return queued.replaceable; });
        if (stale != waiting.end()) waiting.erase(stale);
    } else {
        changed.wait(lock, [] { return waitingBytes < waitingLimit; });
        waitingBytes += line.size();
    }
    waiting.push_back({.bytes = std::string(line), .replaceable = replaceable});
    dispatch_async(writer(), ^{
      serveOne();
    });
}

void drain() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [] { return waiting.empty() && !writing; });
}

}  // namespace platform::macworld::standardOutput
