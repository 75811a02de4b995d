#pragma once

#include <memory>
#include <string>
#include <vector>

class Listener;

// Process-wide values, used on the main thread only.

// The command-line arguments after the program path, in order; set once at start.
extern std::vector<std::string> parameters;

// The one Listener of a `listen` session: absent until both permissions are granted, then set once
// on the main queue and never cleared. The input-close watch reads it to choose how to stop.
extern std::shared_ptr<Listener> listener;
