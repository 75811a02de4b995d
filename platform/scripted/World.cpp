#include "platform/scripted/World.h"

#include <limits>
#include <memory>
#include <type_traits>

#include "platform/scripted/WorldState.h"

namespace scripted {

namespace {

template <class>
[[maybe_unused]] inline constexpr bool unhandledAction = false;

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
            } else if constexpr (std::is_same_v<Kind, SignalEvent>) {
                deliverStopSignal(event.name);
            } else {
                static_assert(unhandledAction<Kind>);
            }
        },
        action);
}

// One occurrence of a scenario event; a repeating one schedules the next before it acts, in the
// place of the first, so that every repeat still runs before what the program scheduled for the
// same time. Only the next occurrence is ever queued, however many there are.
void occur(const std::shared_ptr<const Event>& event, Nanoseconds at, std::uint64_t place,
           std::int64_t left) {
    if (event->every && left != 1) {
        const Nanoseconds period = toNanoseconds(*event->every);
        if (at <= std::numeric_limits<Nanoseconds>::max() - period) {
            const auto next = at + period;
            world().scheduler.rescheduleAt(
                next, place, [event, next, place, left] { occur(event, next, place, left - 1); });
        }
    }
    runEvent(event->action);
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
    resetStopSignals();
    state.clockSteps = 0;
    state.scenario = std::move(scenario);
    // In process, for unit tests and the fuzzer, time stays virtual whatever the scenario says.
    if (state.scenario.realTime && state.isProcess) state.scheduler.useWallClock();
    // Scheduled before the program runs, so at equal times they come before all it schedules.
    for (const auto& scheduled : state.scenario.events) {
        const auto event = std::make_shared<const Event>(scheduled);
        const auto at = toNanoseconds(event->at);
        // No count: -1 never counts down to the last occurrence.
        const std::int64_t occurrences = event->count.value_or(-1);
        // The place is known only once scheduled, and the first occurrence needs it.
        auto place = std::make_shared<std::uint64_t>(0);
        *place = state.scheduler.scheduleAt(
            at, [event, at, place, occurrences] { occur(event, at, *place, occurrences); });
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
