#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The scripted world driven in process, for unit tests of the pieces that do not end the process.
// Until a scenario is loaded the world is the default scenario's. In process nothing reaches fd 1:
// what the program writes shows in the trace as `write` lines.
namespace scripted {

// Thrown in process where the real process would end (`status`) or park the calling thread for
// good (no status), so that a unit test sees an end it did not expect instead of ending with it.
struct ProcessEnd {
    std::optional<int> status;
};

// Replaces the whole world (clock, queue, devices, tasks, observers, trace) by the one that the
// scenario's JSON text describes, and schedules its events. A malformed scenario throws
// std::invalid_argument and leaves the world as it was.
void loadScenario(std::string_view json);

// Runs everything scheduled, in order, until nothing is left or the scenario's `until` is reached,
// then records `idle` and returns.
void runUntilIdle();

// The trace recorded since the last load, one entry per line, without line feeds.
std::vector<std::string> trace();

}  // namespace scripted
