#include "platform/linux/OutputBound.h"

// One or two settled texts, so that a test reaches the bound within seconds of speech.
namespace platform::linuxworld {

const std::size_t standardOutputBound = 100;

}  // namespace platform::linuxworld
