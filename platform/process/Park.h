#pragma once

// A thread that must wait for the process to end.
namespace platform {

// Never returns and never ends the process: for a thread that lost the race to end the session
// and must wait, silently, for the winner's exit.
[[noreturn]] void parkForever();

}  // namespace platform
