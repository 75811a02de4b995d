// The process on macOS: its start and what a gone reader means; its standard output and its end
// are the POSIX ones.
#include "platform/Process.h"

#include <unistd.h>

#include <csignal>

#include "platform/posix/StandardDescriptors.h"
#include "platform/posix/StandardOutput.h"
#include "platform/posix/StopSignals.h"

namespace platform {

namespace {

// Nobody reads the events any more, so nobody can end the session or learn what it hears:
// exiting releases the microphone at once.
[[noreturn]] void readerHasGone() {
    ::_exit(0);
}

}  // namespace

namespace posix {

StandardOutput& standardOutput() {
    // Never destroyed: its thread may be waiting for the reader when the process exits.
    static auto* const output = new StandardOutput(STDOUT_FILENO, readerHasGone);
    return *output;
}

}  // namespace posix

void initialize(int, char**) {
    posix::catchStopSignals();
    posix::openMissingStandardDescriptors();
    posix::silenceStandardError();
    // A reader that has gone shows as a failed write, not as a signal that ends the process.
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform
