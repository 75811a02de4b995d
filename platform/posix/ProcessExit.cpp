#include "platform/process/ProcessExit.h"

#include <unistd.h>

#include "platform/posix/DueWrites.h"
#include "platform/posix/StandardOutput.h"

// The process's end, the same on every POSIX world.
namespace platform {

void exitProcess(int status) {
    posix::standardOutput().drain();
    // After the last line, so that the reader never waits for a file.
    posix::awaitDueWrites();
    ::_exit(status);
}

void exitProcessAtOnce(std::string_view lastLine) {
    posix::standardOutput().abandon(lastLine);
    ::_exit(0);
}

}  // namespace platform
