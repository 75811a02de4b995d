#pragma once

#include <string_view>

// The process itself: its start, its standard output and its end.
namespace platform {

// Prepares the world before the entry point looks at the command line (the scripted world reads
// its scenario here; the Linux world silences libraries that would write to stderr).
void initialize(int argc, char** argv);

// Hands the whole of `bytes` to standard output in one write operation that returns once every
// byte is out. No buffer sits in between, so exiting right after loses nothing.
void writeStandardOutput(std::string_view bytes);

// Ends the process at once with `status`; no static destructors run.
[[noreturn]] void exitProcess(int status);

// Never returns and never ends the process: for a thread that lost the race to end the session
// and must wait, silently, for the winner's exit.
[[noreturn]] void parkForever();

}  // namespace platform
