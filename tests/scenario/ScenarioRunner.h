#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Runs whole dictate-scripted processes for tests: the scenario goes in as JSON text, the exit
// status, every byte of stdout and stderr, and the world's trace come out.

struct ScenarioRun {
    int status = -1;  // the exit status; 128 + the signal for a process killed by one
    std::vector<std::string> lines;  // stdout split at '\n', without a trailing empty element
    std::string stdoutText;
    std::string stderrText;
    std::vector<std::string> trace;  // "<seconds> <word> [detail]", one entry per line
};

// Writes `scenarioJson` to a temporary file and runs dictate-scripted with `args` (without the
// program path), DICTATE_SCENARIO and DICTATE_TRACE set, and stdin from /dev/null. A process still
// running after a minute of real time is killed; its status is then 128 + SIGKILL.
ScenarioRun runScenario(const std::string& scenarioJson, const std::vector<std::string>& args);

// The same with the scenario path given as is, or with DICTATE_SCENARIO unset when there is none:
// for the world's own errors.
ScenarioRun runScriptedAt(const std::optional<std::string>& scenarioPath,
                          const std::vector<std::string>& args);

// The trace entries whose word is `word`, whole, in order.
std::vector<std::string> traceWith(const ScenarioRun& run, std::string_view word);
