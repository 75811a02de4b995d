#pragma once

// SIGINT, SIGTERM and SIGHUP during a command: noted, so that a download stops at its next step
// and keeps what it has, instead of the process ending mid-write.
namespace dictatemodels {

void catchStopSignals();

// The signal that arrived, or 0.
int stopSignal();

}  // namespace dictatemodels
