#pragma once

// What every POSIX world does about the stop signals (interrupt, terminate, hang-up).
namespace platform::posix {

// The first thing the process does: unblocks the stop signals, which a parent may have left
// blocked (a mask is inherited), and catches them, so that none ends the process by itself from
// here on and none stays pending unseen. Each one that arrives before the handler of
// `platform::stopSignals` is set reaches that handler as soon as it is set.
void catchStopSignals();

}  // namespace platform::posix
