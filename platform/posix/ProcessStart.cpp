// The process's start, the same on every POSIX world.
#include "platform/process/ProcessStart.h"

#include <csignal>

#include "platform/posix/StandardDescriptors.h"
#include "platform/posix/StopSignals.h"

namespace platform {

void initialize(int, char**) {
    posix::catchStopSignals();
    posix::openMissingStandardDescriptors();
    posix::silenceStandardError();
    // A reader that has gone shows as a failed write, not as a signal that ends the process.
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform
