#pragma once

// Turns the end of standard input into an orderly stop, and so does a reader that has left
// standard output's bound of waiting lines behind. Installs the watches and returns at once.
void stopWhenInputCloses();

// From any thread: asks for the orderly stop on the main queue, and bounds it. Once the grace
// period has passed from the first call, the session ends whatever the main thread is doing.
void stopSoon();

// The orderly stop itself, on the main queue: before a Listener exists the session ends at once,
// afterwards the Listener stops (a second call finds it stopping and does nothing).
void stopSession();
