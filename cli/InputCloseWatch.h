#pragma once

// Turns the end of standard input into an orderly stop. Installs the watch and returns at once.
void stopWhenInputCloses();

// The orderly stop itself, on the main queue: before a Listener exists the session ends at once,
// afterwards the Listener stops (a second call finds it stopping and does nothing).
void stopSession();
