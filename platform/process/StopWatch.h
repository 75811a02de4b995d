#pragma once

#include <functional>

// The bound of a stop.
namespace platform {

// Bounds a stop that has begun: once `seconds` have passed, `overrun` runs on a thread of the
// world's own, whatever the main thread is doing then (stuck in a library call, say). A world
// whose main thread cannot be held up may never run it.
void watchStop(double seconds, std::function<void()> overrun);

}  // namespace platform
