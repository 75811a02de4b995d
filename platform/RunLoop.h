#pragma once

#include <functional>

// The main thread, its queue and the wall clock. Every world provides these; the core relies on
// work submitted here running on the main thread, one item at a time, in submission order, and
// on delayed work running once its time has come.
namespace platform {

// Gives the main thread to the main run loop for good.
[[noreturn]] void runMainRunLoop();

// Asynchronous submission to the main queue; callable from any thread.
void dispatchToMain(std::function<void()> work);

// One-shot submission to the main queue, due `seconds` from now; callable from any thread.
void dispatchToMainAfter(double seconds, std::function<void()> work);

// The wall clock, in seconds with sub-second resolution. It may be set back.
double now();

// An instant far before any reading of `now`.
inline constexpr double distantPast = -1.0e18;

}  // namespace platform
