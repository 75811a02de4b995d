// The process on Linux: what a gone reader means, and the bound of lines kept for a stalled one;
// its start, its standard output and its end are the POSIX ones.
#include "platform/Process.h"

#include <unistd.h>

#include "platform/linux/OutputBound.h"
#include "platform/linux/pulse/PulseCaptureSession.h"
#include "platform/posix/StandardOutput.h"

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

}  // namespace platform
