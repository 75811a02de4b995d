#pragma once

// Reads the command line and runs `list` or `listen`. Returns the exit status for `list` (0) and
// for a command line that is not accepted (64); a `listen` session never returns, it ends the
// process through `end` or `refuse`.
int entryPoint(int argc, char** argv);
