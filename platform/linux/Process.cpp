#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/linux/PulseCaptureSession.h"

namespace platform {

namespace {

// A descriptor among 0, 1 and 2 that the parent left closed would be handed to the next file
// this process opens (the audio server's socket, say), and event lines or library messages
// would go there.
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

// The audio and speech libraries have their own ideas about logging; none of it may reach the
// editor. Sanitizer builds keep stderr, where their reports go and where tests look for them.
void silenceStandardError() {
#ifndef DICTATE_KEEP_STDERR
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    ::dup2(null, STDERR_FILENO);
    ::close(null);
#endif
}

void waitUntilWritable() {
    pollfd entry{.fd = STDOUT_FILENO, .events = POLLOUT, .revents = 0};
    while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
    }
}

// Nobody reads the events any more, so nobody can end the session or learn what it hears:
// release the microphone and go.
[[noreturn]] void readerHasGone() {
    linuxworld::stopEveryCaptureSession();
    ::_exit(0);
}

}  // namespace

void initialize(int, char**) {
    openMissingStandardDescriptors();
    silenceStandardError();
    std::signal(SIGPIPE, SIG_IGN);
}

void writeStandardOutput(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (errno == EINTR) continue;
        // A parent may have made the pipe non-blocking; the line still leaves whole.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            waitUntilWritable();
            continue;
        }
        if (errno == EPIPE) readerHasGone();
        return;
    }
}

void exitProcess(int status) {
    ::_exit(status);
}

void parkForever() {
    for (;;) ::pause();
}

}  // namespace platform
