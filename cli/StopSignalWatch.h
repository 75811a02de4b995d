#pragma once

// Turns interrupt, terminate and hang-up into the same orderly stop as the end of standard input;
// a second such signal ends the session at once, still with its last line. Installs the watch and
// returns at once.
void stopWhenSignalled();

// For `list`, which has no orderly stop: such a signal ends the process at once, with whatever has
// been written.
void endWhenSignalled();
