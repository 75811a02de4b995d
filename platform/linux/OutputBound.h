#pragma once

#include <cstddef>

namespace platform::linuxworld {

// How many bytes of lines that are never dropped may wait for a stalled reader before the session
// stops by itself. Defined in a file of its own in the world's library, so that a test program
// can define a smaller bound in its own sources instead (the library's file is then not linked)
// and reach it within seconds, on the program's own path.
extern const std::size_t standardOutputBound;

}  // namespace platform::linuxworld
