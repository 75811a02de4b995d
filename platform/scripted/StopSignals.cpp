#include "platform/StopSignals.h"

#include "platform/scripted/WorldState.h"

// Stop signals of the scenario: each `signal` event reaches the handler, as if on the platform's
// own thread; before one is set, a signal is recorded and has no effect.
namespace {

std::function<void()>& handler() {
    static std::function<void()> current;
    return current;
}

}  // namespace

namespace scripted {

void resetStopSignals() {
    handler() = nullptr;
}

void deliverStopSignal(const std::string& name) {
    record("signal", name);
    // A copy, so that a handler that replaces itself keeps running.
    const auto current = handler();
    if (current) current();
}

}  // namespace scripted

namespace platform::stopSignals {

void setHandler(std::function<void()> newHandler) {
    handler() = std::move(newHandler);
}

}  // namespace platform::stopSignals
