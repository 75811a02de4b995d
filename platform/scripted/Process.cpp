/*
 * Starts the scripted world, writes its output and ends it. At start the scenario file named in
 * the environment is parsed, the trace is opened or discarded, and the scenario's events are
 * queued. From then on output lines and the exit go to the trace first, and `isProcess` decides
 * what follows: a whole process really writes and exits, while in process nothing reaches standard
 * output and an end is thrown as `ProcessEnd`.
 */
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/process/OutputLines.h"
#include "platform/process/Park.h"
#include "platform/process/ProcessExit.h"
#include "platform/process/ProcessStart.h"
#include "platform/process/StopWatch.h"
#include "platform/scripted/World.h"
#include "platform/scripted/WorldState.h"

namespace platform {

namespace {

// The scripted world's own contract errors: one line on stderr, which only this executable and
// never the product writes, then status 2.
[[noreturn]] void failScenario(std::string message) {
    for (auto& c : message) {
        // Without the cast, bytes from 0x80 up, as in a UTF-8 path, would be negative where `char`
        // is signed and turn into spaces.
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    message = "dictate-scripted: " + message + "\n";
    [[maybe_unused]] const auto ignored = ::write(STDERR_FILENO, message.data(), message.size());
    ::_exit(2);
}

std::string readScenarioFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    if (!file) failScenario(std::string("cannot read the scenario ") + path);
    return text.str();
}

}  // namespace

void initialize(int, char**) {
    // With the signal ignored, writing to a reader that has gone fails with EPIPE instead of
    // killing the process before its exit is recorded.
    std::signal(SIGPIPE, SIG_IGN);
    auto& state = scripted::world();
    // Must precede `enterScenario`, which turns on the wall clock only for a whole process.
    state.isProcess = true;

    const char* scenarioPath = std::getenv("DICTATE_SCENARIO");
    if (!scenarioPath || !*scenarioPath) failScenario("DICTATE_SCENARIO names no scenario file");
    const auto text = readScenarioFile(scenarioPath);
    scripted::Scenario scenario;
    try {
        scenario = scripted::parseScenario(text);
    } catch (const std::invalid_argument& error) {
        failScenario(std::string("malformed scenario ") + scenarioPath + ": " + error.what());
    }

    if (const char* tracePath = std::getenv("DICTATE_TRACE"); tracePath && *tracePath) {
        if (!state.trace.openFile(tracePath)) {
            failScenario(std::string("cannot open the trace ") + tracePath);
        }
    } else {
        state.trace.discard();
    }
    scripted::enterScenario(std::move(scenario));
}

void writeStandardOutput(std::string_view bytes) {
    auto line = bytes;
    // The trace adds its own line ends and would show this one as \x0A.
    if (line.ends_with('\n')) line.remove_suffix(1);
    scripted::record("write", line);
    if (!scripted::world().isProcess) return;
    while (!bytes.empty()) {
        const auto written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A write may take only part: if 4 of 10 bytes went, the next turn writes the other 6.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void writeReplaceableStandardOutput(std::string_view bytes) {
    writeStandardOutput(bytes);
}

// Lines never wait in this world, so none is stale and no bound is reached.
void writeGrowingStandardOutput(std::string_view bytes) {
    writeStandardOutput(bytes);
}

void writeLastStandardOutput(std::string_view bytes) {
    writeStandardOutput(bytes);
}

void setOutputFullHandler(std::function<void()>) {}

void exitProcessAtOnce(std::string_view lastLine) {
    if (!lastLine.empty()) writeStandardOutput(lastLine);
    exitProcess(0);
}

// The main queue of this world is never held up: the grace period's own timer bounds every stop.
void watchStop(double, std::function<void()>) {}

void exitProcess(int status) {
    scripted::record("exit", std::to_string(status));
    if (!scripted::world().isProcess) throw scripted::ProcessEnd{status};
    ::_exit(status);
}

void parkForever() {
    if (!scripted::world().isProcess) throw scripted::ProcessEnd{};
    // `pause` returns after a caught signal, hence the loop.
    for (;;) ::pause();
}

}  // namespace platform
