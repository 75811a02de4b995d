#pragma once

#include <chrono>

// Files the process still owes (what a session learned of a microphone, for the next session).
// They are written off the path of anything the editor waits for, so a normal exit lets them
// finish; but a file system that hangs must never hold the stop: past the stop's bound a write
// still due is given up, and only its file is lost.
namespace platform::posix {

using DueClock = std::chrono::steady_clock;

// Held by whoever has such a write to make, from the moment it is due until it is done or given
// up. Any thread.
class DueWrite {
  public:
    DueWrite();
    ~DueWrite();
    DueWrite(const DueWrite&) = delete;
    DueWrite& operator=(const DueWrite&) = delete;
};

// How long an end that no stop began (a problem, say) waits for the writes due.
inline constexpr double unstoppedExitWaitSeconds = 0.5;

// The moment by which the stop under way is to have ended the process, as its watch knows it;
// the earliest one told counts.
void boundExitBy(DueClock::time_point due);

// For the exit: waits until no write is due, but not past the stop's bound (or, when no stop was
// told, `unstoppedExitWaitSeconds` from now). True when none is due any more.
bool awaitDueWrites();

// The same until `deadline`.
bool awaitDueWritesUntil(DueClock::time_point deadline);

}  // namespace platform::posix
