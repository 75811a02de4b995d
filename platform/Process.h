#pragma once

#include <functional>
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

// The same for a growing text: while lines wait, the newest growing text of an utterance replaces
// an older one still waiting, as each carries the whole utterance so far.
void writeGrowingStandardOutput(std::string_view bytes);

// The same for the last line of the process: every line handed over after it is dropped.
void writeLastStandardOutput(std::string_view bytes);

// Runs `full`, once, when the lines that are never dropped and still wait for a stalled reader
// reach the world's bound; it may run on any thread. The session is then to stop as at the end of
// input, so that only its last words and the last line are added.
void setOutputFullHandler(std::function<void()> full);

// Ends the process with `status` once every line handed over has left; no static destructors run.
[[noreturn]] void exitProcess(int status);

// Ends the process with status 0 at once, from any thread, whatever the others are doing: the
// lines still waiting for the reader are dropped, and the last line (the one handed over, or else
// `lastLine`, unless empty) is written when it can leave whole without waiting.
[[noreturn]] void exitProcessAtOnce(std::string_view lastLine);

// Bounds a stop that has begun: once `seconds` have passed, `overrun` runs on a thread of the
// world's own, whatever the main thread is doing then (stuck in a library call, say). A world
// whose main thread cannot be held up may never run it.
void watchStop(double seconds, std::function<void()> overrun);

// Never returns and never ends the process: for a thread that lost the race to end the session
// and must wait, silently, for the winner's exit.
[[noreturn]] void parkForever();

}  // namespace platform
