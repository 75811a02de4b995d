#pragma once

// What every POSIX world does about the stop signals (interrupt, terminate, hang-up).
namespace platform::posix {

// The first thing the process does: blocks the stop signals, so that one arriving from here on
// waits, pending, until `catchStopSignals`. Opens nothing.
void holdStopSignals();

// Once the standard descriptors are in place: catches the stop signals and unblocks them (a parent
// may also have left them blocked, as a mask is inherited), so that none ends the process by
// itself from here on and none stays pending unseen. Each one that arrives before the handler of
// `platform::stopSignals` is set reaches that handler as soon as it is set. Without a descriptor
// left for its pipe they keep their default action.
void catchStopSignals();

}  // namespace platform::posix
