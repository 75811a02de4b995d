// The process on macOS: what a gone reader means; its start, its standard output and its end are
// the POSIX ones.

#include <unistd.h>

#include "platform/posix/ReaderWatch.h"
#include "platform/posix/StandardOutput.h"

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
    static auto* const output = [] {
        auto* const made = new StandardOutput(STDOUT_FILENO, readerHasGone);
        watchReader(STDOUT_FILENO, readerHasGone);
        return made;
    }();
    return *output;
}

}  // namespace posix

}  // namespace platform
