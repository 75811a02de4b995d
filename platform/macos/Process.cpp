// The process on macOS: its start, its standard output and its end.
#include "platform/Process.h"

#include <unistd.h>

#include <csignal>

#include "platform/macos/StandardOutput.h"
#include "platform/posix/StandardDescriptors.h"

namespace platform {

void initialize(int, char**) {
    posix::openMissingStandardDescriptors();
    posix::silenceStandardError();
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
