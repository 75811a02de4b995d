#pragma once

#include <chrono>
#include <optional>

// The stop's one clock, the same on every POSIX world: each bound of a stop counts from the moment
// the stop was asked for, which `platform::watchStop` records.
namespace platform::posix {

// When the first stop watch began; none before any.
std::optional<std::chrono::steady_clock::time_point> stopRequestedAt();

}  // namespace platform::posix
