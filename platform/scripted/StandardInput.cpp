#include "platform/StandardInput.h"

#include "platform/scripted/WorldState.h"

// Standard input of the scenario: no bytes ever arrive, and its end comes at `stdinClosesAt`.
namespace {

struct InputState {
    std::function<void()> handler;
    bool isEndScheduled = false;
};

InputState& input() {
    static InputState state;
    return state;
}

void reachEnd() {
    // A copy: the handler usually clears itself while it runs.
    const auto handler = input().handler;
    if (handler) handler();
}

}  // namespace

namespace scripted {

void resetStandardInput() {
    input() = InputState{};
}

}  // namespace scripted

namespace platform::standardInput {

void setReadabilityHandler(std::function<void()> handler) {
    auto& state = input();
    state.handler = std::move(handler);
    const auto& closesAt = scripted::world().scenario.stdinClosesAt;
    // The end counts as scheduled when the first callback is installed; it comes once.
    if (state.handler && closesAt && !state.isEndScheduled) {
        state.isEndScheduled = true;
        scripted::world().scheduler.scheduleAt(scripted::toNanoseconds(*closesAt), reachEnd);
    }
}

std::size_t availableData() {
    return 0;
}

}  // namespace platform::standardInput
