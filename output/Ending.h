#pragma once

#include "output/Problem.h"

// The ways a `listen` session ends. Before a Listener exists they can be reached from two
// threads at once (end of input on the main thread, a permission refusal on a callback thread):
// the first caller claims the ending, and a later one never writes and never returns.

// Writes {"type":"ended"} and exits with status 0.
[[noreturn]] void end();

// Writes the problem event for `problem`, then does what `end` does.
[[noreturn]] void refuse(Problem problem);

// For the bound of a stop, from any thread, whatever the main thread is doing: unless the session
// is ending already, it ends now as `end` does, and lines the main thread hands over later are
// dropped. When it is ending already, returns at once.
void endAnyway();

// For a second stop signal, from any thread, in every state: ends the process at once, without
// waiting for a stalled reader; what still waits for it is dropped, and `ended` goes out when it
// can without waiting.
[[noreturn]] void endAtOnce();
