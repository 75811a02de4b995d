#pragma once

#include "output/Problem.h"

// The only two ways a `listen` session ends. Before a Listener exists they can be reached from two
// threads at once (end of input on the main thread, a permission refusal on a callback thread):
// the first caller claims the ending, and a later one never writes and never returns.

// Writes {"type":"ended"} and exits with status 0.
[[noreturn]] void end();

// Writes the problem event for `problem`, then does what `end` does.
[[noreturn]] void refuse(Problem problem);
