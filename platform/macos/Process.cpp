// The process on macOS: its start, its standard output and its end.
#include "platform/Process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/macos/StandardOutput.h"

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

}  // namespace

void initialize(int, char**) {
    openMissingStandardDescriptors();
    silenceStandardError();
    // A reader that has gone shows as a failed write, not as a signal that ends the process.
    std::signal(SIGPIPE, SIG_IGN);
}

void writeStandardOutput(std::string_view bytes) {
    macworld::standardOutput::write(bytes, false);
}

void writeReplaceableStandardOutput(std::string_view bytes) {
    macworld::standardOutput::write(bytes, true);
}

void exitProcess(int status) {
    macworld::standardOutput::drain();
    ::_exit(status);
}

void parkForever() {
    for (;;) ::pause();
}

}  // namespace platform
