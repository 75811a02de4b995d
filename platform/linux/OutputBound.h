#pragma once

#include <cstddef>

namespace platform::linuxworld {

// Makes the process's standard output with a bound of `bytes` of kept lines that may wait for a
// stalled reader before the session stops by itself; after `platform::initialize`, before the
// first line. Without it, the first line makes it with the default bound.
void makeStandardOutput(std::size_t bytes);

}  // namespace platform::linuxworld
