#pragma once

#include <functional>
#include <string_view>

// Event lines written to standard output, by their kind.
namespace platform {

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

}  // namespace platform
