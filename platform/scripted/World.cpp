#include "platform/scripted/World.h"

#include <type_traits>

#include "platform/scripted/WorldState.h"

namespace scripted {

namespace {

template <class>
inline constexpr bool unhandledAction = false;

void runEvent(const Action& action) {
    std::visit(
        [](const auto& event) {
            using Kind = std::decay_t<decltype(event)>;
            if constexpr (std::is_same_v<Kind, BufferEvent>) {
                deliverBuffer(event);
            } else if constexpr (std::is_same_v<Kind, HandlerCall>) {
                callTaskHandler(event);
            } else if constexpr (std::is_same_v<Kind, DisconnectEvent>) {
                notifyDeviceDisconnected(event.uniqueID);
            } else if constexpr (std::is_same_v<Kind, RuntimeErrorEvent>) {
                notifySessionRuntimeError();
            } else if constexpr (std::is_same_v<Kind, ClockStepEvent>) {
                world().clockSteps += event.seconds;
            } else {
                static_assert(unhandledAction<Kind>);
            }
        },
        action);
}

}  // namespace

WorldState& world() {
    // Built on first use, so that no static initialisation order matters.
    static WorldState state;
    return state;
}

void record(std::string_view word, std::string_view detail) {
    auto& state = world();
    state.trace.record(state.scheduler.now(), word, detail);
}

void enterScenario(Scenario scenario) {
    auto& state = world();
    state.scheduler.reset();
    resetCapture();
    resetSpeech();
    resetStandardInput();
    state.clockSteps = 0;
    state.scenario = std::move(scenario);
    // Scheduled before the program runs, so at equal times they come before all it schedules.
    for (const auto& event : state.scenario.events) {
        state.scheduler.scheduleAt(toNanoseconds(event.at),
                                   [action = event.action] { runEvent(action); });
    }
}

void runToIdle() {
    auto& state = world();
    state.scheduler.run(toNanoseconds(state.scenario.until));
    record("idle");
}

void loadScenario(std::string_view json) {
    auto scenario = parseScenario(json);
    world().trace.keepInMemory();
    world().isProcess = false;
    enterScenario(std::move(scenario));
}

void runUntilIdle() {
    runToIdle();
}

std::vector<std::string> trace() {
    return world().trace.lines();
}

}  // namespace scripted
