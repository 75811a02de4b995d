#pragma once

#include <cstddef>
#include <functional>

// Standard input as a handle with a readability callback.
namespace platform::standardInput {

// Sets the readability callback, or clears it when `handler` is empty. The platform runs the
// callback on a background thread of its own each time bytes can be read and once at end of
// input. Clearing it from inside the callback stops further calls.
void setReadabilityHandler(std::function<void()> handler);

// Called inside the callback: reads and discards the bytes that can be read now and says how many
// there were. Zero means end of input; a read error counts as the end too.
std::size_t availableData();

}  // namespace platform::standardInput
