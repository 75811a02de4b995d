#include <unistd.h>

#include "platform/posix/DueWrites.h"
#include "platform/posix/StandardOutput.h"
#include "platform/process/OutputLines.h"
#include "platform/process/Park.h"
#include "platform/process/ProcessExit.h"

// The process's standard output and its end, the same on every POSIX world.
namespace platform {

using posix::StandardOutput;

void writeStandardOutput(std::string_view bytes) {
    posix::standardOutput().write(bytes, StandardOutput::Kind::kept);
}

void writeReplaceableStandardOutput(std::string_view bytes) {
    posix::standardOutput().write(bytes, StandardOutput::Kind::level);
}

void writeGrowingStandardOutput(std::string_view bytes) {
    posix::standardOutput().write(bytes, StandardOutput::Kind::growing);
}

void writeLastStandardOutput(std::string_view bytes) {
    posix::standardOutput().write(bytes, StandardOutput::Kind::last);
}

void setOutputFullHandler(std::function<void()> full) {
    posix::standardOutput().setFullHandler(std::move(full));
}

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

void parkForever() {
    for (;;) ::pause();
}

}  // namespace platform
