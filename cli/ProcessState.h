#pragma once

#include <string>
#include <vector>

// Process-wide values, used on the main thread only.

// The command-line arguments after the program path, in order; set once at start.
extern std::vector<std::string> parameters;
