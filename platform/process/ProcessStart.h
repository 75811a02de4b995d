#pragma once

// The process's start.
namespace platform {

// Prepares the world before the entry point looks at the command line (the scripted world reads
// its scenario here; the Linux world silences libraries that would write to stderr).
void initialize(int argc, char** argv);

}  // namespace platform
