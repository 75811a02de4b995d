#include "platform/Process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/linux/PulseCaptureSession.h"
#include "platform/linux/StandardOutput.h"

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

// Nobody reads the events any more, so nobody can end the session or learn what it hears:
// release the microphone and go.
[[noreturn]] void readerHasGone() {
    linuxworld::stopEveryCaptureSession();
    ::_exit(0);
}

}  // namespace

namespace linuxworld {

StandardOutput& StandardOutput::standardOutput() {
    // Never destroyed: its thread may be blocked in write when the process exits.
    static auto* const output = new StandardOutput(STDOUT_FILENO, readerHasGone);
    return *output;
}

}  // namespace linuxworld

void initialize(int, char**) {
    openMissingStandardDescriptors();
    silenceStandardError();
    std::signal(SIGPIPE, SIG_IGN);
}

void writeStandardOutput(std::string_view bytes) {
    linuxworld::StandardOutput::standardOutput().write(bytes);
}

void writeReplaceableStandardOutput(std::string_view bytes) {
    linuxworld::StandardOutput::standardOutput().writeReplaceable(bytes);
}

void exitProcess(int status) {
    linuxworld::StandardOutput::standardOutput().drain();
    ::_exit(status);
}

void parkForever() {
    for (;;) ::pause();
}

}  // namespace platform
