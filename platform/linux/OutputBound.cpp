/*
 * Sets this world's bound to the POSIX output's own default waiting limit.
 */
#include "platform/linux/OutputBound.h"

#include "platform/posix/StandardOutput.h"

namespace platform::linuxworld {

const std::size_t standardOutputBound = posix::StandardOutput::defaultWaitingLimit;

}  // namespace platform::linuxworld
