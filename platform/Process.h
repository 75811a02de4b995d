#pragma once

#include <string_view>

// The process itself: its start, its standard output and its end.
namespace platform {

// Prepares the world before the entry point looks at the command line (the scripted world reads
// its scenario here; the Linux world silences libraries that would write to stderr).
void initialize(int argc, char** argv);

// Hands the whole of `bytes` (one event line) to standard output in one write operation, after
// every line handed over before it. A reader that stalls does not hold the caller up: the line may
// wait in the world, bounded, and `exitProcess` still sees it out. No line is lost.
void writeStandardOutput(std::string_view bytes);

// The same for a line that a newer line of its kind makes stale (the input level): while lines
// wait for a stalled reader, the newest such line replaces the one still waiting.
void writeReplaceableStandardOutput(std::string_view bytes);

// Ends the process with `status` once every line handed over has left; no static destructors run.
[[noreturn]] void exitProcess(int status);

// Never returns and never ends the process: for a thread that lost the race to end the session
// and must wait, silently, for the winner's exit.
[[noreturn]] void parkForever();

}  // namespace platform
