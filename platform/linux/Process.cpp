#include "platform/Process.h"

#include <unistd.h>

#include <csignal>

#include "platform/linux/StandardOutput.h"
#include "platform/linux/pulse/PulseCaptureSession.h"
#include "platform/posix/StandardDescriptors.h"

namespace platform {

namespace {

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
    posix::openMissingStandardDescriptors();
    posix::silenceStandardError();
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
