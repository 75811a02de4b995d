// The process on Linux: what a gone reader means, and the bound of lines kept for a stalled one;
// its start, its standard output and its end are the POSIX ones.

#include <unistd.h>

#include "platform/linux/OutputBound.h"
#include "platform/linux/pulse/PulseCaptureSession.h"
#include "platform/posix/ReaderWatch.h"
#include "platform/posix/StandardOutput.h"

namespace platform {

namespace {

// Nobody reads the events any more, so nobody can end the session or learn what it hears:
// release the microphone and go.
[[noreturn]] void readerHasGone() {
    linuxworld::stopEveryCaptureSession();
    ::_exit(0);
}

// Made once, with the bound of its first caller. Never destroyed: its thread may be waiting for the
// reader when the process exits.
posix::StandardOutput& standardOutputBoundBy(std::size_t bytes) {
    static auto* const output = [bytes] {
        auto* const made = new posix::StandardOutput(STDOUT_FILENO, readerHasGone, bytes);
        posix::watchReader(STDOUT_FILENO, readerHasGone);
        return made;
    }();
    return *output;
}

}  // namespace

namespace linuxworld {

void makeStandardOutput(std::size_t bytes) {
    standardOutputBoundBy(bytes);
}

}  // namespace linuxworld

namespace posix {

StandardOutput& standardOutput() {
    return standardOutputBoundBy(StandardOutput::defaultWaitingLimit);
}

}  // namespace posix

}  // namespace platform
