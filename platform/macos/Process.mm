// The process on macOS: standard output through its file handle, one write per line.
#import <Foundation/Foundation.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/Process.h"

namespace platform {

namespace {

// A descriptor among 0, 1 and 2 that the parent left closed would be handed to the next file
// this process opens, and event lines or framework messages would go there.
void openMissingStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

// The frameworks log as they see fit; none of it may reach the editor. Sanitizer builds keep
// stderr, where their reports go.
void silenceStandardError() {
#ifndef DICTATE_KEEP_STDERR
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    ::dup2(null, STDERR_FILENO);
    ::close(null);
#endif
}

bool isBrokenPipe(NSError* _Nullable error) {
    for (; error; error = error.userInfo[NSUnderlyingErrorKey]) {
        if ([error.domain isEqualToString:NSPOSIXErrorDomain] && error.code == EPIPE) return true;
    }
    return false;
}

}  // namespace

void initialize(int, char**) {
    openMissingStandardDescriptors();
    silenceStandardError();
    // A reader that has gone shows as a failed write, not as a signal that ends the process.
    std::signal(SIGPIPE, SIG_IGN);
}

void writeStandardOutput(std::string_view bytes) {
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

// Lines leave at once here, so there is never an older level waiting to be replaced.
void writeReplaceableStandardOutput(std::string_view bytes) {
    writeStandardOutput(bytes);
}

void exitProcess(int status) {
    ::_exit(status);
}

void parkForever() {
    for (;;) ::pause();
}

}  // namespace platform
