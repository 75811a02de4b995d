#include "platform/Process.h"

#include <unistd.h>

#include <csignal>

#include "platform/linux/OutputBound.h"
#include "platform/linux/pulse/PulseCaptureSession.h"
#include "platform/posix/StandardDescriptors.h"
#include "platform/posix/StandardOutput.h"
#include "platform/posix/StopSignals.h"

namespace platform {

namespace {

// Nobody reads the events any more, so nobody can end the session or learn what it hears:
// release the microphone and go.
[[noreturn]] void readerHasGone() {
    linuxworld::stopEveryCaptureSession();
    ::_exit(0);
}

}  // namespace

namespace posix {

StandardOutput& standardOutput() {
    // Never destroyed: its thread may be waiting for the reader when the process exits.
    static auto* const output =
        new StandardOutput(STDOUT_FILENO, readerHasGone, linuxworld::standardOutputBound);
    return *output;
}

}  // namespace posix

void initialize(int, char**) {
    posix::catchStopSignals();
    posix::openMissingStandardDescriptors();
    posix::silenceStandardError();
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform
