#pragma once

#include <string_view>

// The process's end.
namespace platform {

// Ends the process with `status` once every line handed over has left; no static destructors run.
[[noreturn]] void exitProcess(int status);

// Ends the process with status 0 at once, from any thread, whatever the others are doing: the
// lines still waiting for the reader are dropped, and the last line (the one handed over, or else
// `lastLine`, unless empty) is written when it can leave whole without waiting.
[[noreturn]] void exitProcessAtOnce(std::string_view lastLine);

}  // namespace platform
