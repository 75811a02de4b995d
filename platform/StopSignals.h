#pragma once

#include <functional>

// The signals by which a terminal or a parent asks the process to stop: interrupt (Ctrl-C),
// terminate, and hang-up (the terminal went away).
namespace platform::stopSignals {

// Sets the callback. From then on those signals no longer end the process by themselves: the
// platform runs the callback once for each one that arrives, on a background thread of its own.
void setHandler(std::function<void()> handler);

}  // namespace platform::stopSignals
