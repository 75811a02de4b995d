// The process's start, the same on every POSIX world.
#include "platform/process/ProcessStart.h"

#include <csignal>

#include "platform/posix/StandardDescriptors.h"
#include "platform/posix/StopSignals.h"

namespace platform {

void initialize(int, char**) {
    // The stop signals are held before anything else, but caught only once 0, 1 and 2 are in
    // place and stderr is silenced: the descriptors of their pipe must not take any of those.
    posix::holdStopSignals();
    posix::openMissingStandardDescriptors();
    posix::silenceStandardError();
    posix::catchStopSignals();
    // A reader that has gone shows as a failed write, not as a signal that ends the process.
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform
