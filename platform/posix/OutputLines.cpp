#include "platform/process/OutputLines.h"

#include "platform/posix/StandardOutput.h"

// The process's event lines, the same on every POSIX world: each kind of line is a kind of write
// to the world's standard output.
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

}  // namespace platform
