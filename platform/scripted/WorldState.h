#pragma once

#include <string_view>

#include "platform/scripted/Scenario.h"
#include "platform/scripted/Scheduler.h"
#include "platform/scripted/Trace.h"

// The one scripted world of this process, shared by the files that implement the platform.
namespace scripted {

struct WorldState {
    Scenario scenario;
    Scheduler scheduler;
    Trace trace;
    // A whole dictate-scripted process, as opposed to a unit test in process.
    bool isProcess = false;
    double clockSteps = 0;
};

WorldState& world();

// Records one trace line at the present virtual time.
void record(std::string_view word, std::string_view detail = {});

// Sets the world up for `scenario`: every part forgets what the last one left behind.
void enterScenario(Scenario scenario);

// Runs the queue until idle or `until`, then records `idle`.
void runToIdle();

// The parts that scenario events act on, one per file.
void resetCapture();
void deliverBuffer(const BufferEvent& buffer);
void notifyDeviceDisconnected(const std::string& uniqueID);
void notifySessionRuntimeError();

void resetSpeech();
void callTaskHandler(const HandlerCall& call);

void resetStandardInput();

void resetStopSignals();
void deliverStopSignal(const std::string& name);

}  // namespace scripted
