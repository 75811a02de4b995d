#pragma once

#include <string_view>

// Event lines on their way to a reader that may stall. A line leaves at once, on the caller's
// thread, when standard output can take it whole; otherwise it waits, in order, for a serial
// queue of its own, so that the main thread keeps serving capture and the end of input while the
// reader does not read. Memory stays bounded: of the replaceable lines (levels) only the newest
// one waits, and once a megabyte of other lines waits, the caller waits too, as nothing of theirs
// may be lost.
namespace platform::macworld::standardOutput {

void write(std::string_view line, bool replaceable);

// Returns once every line handed over has left.
void drain();

}  // namespace platform::macworld::standardOutput
