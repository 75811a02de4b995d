// Arbitrary bytes as a scenario of dictate-scripted: the reader either gives a world that keeps
// the promises of the format or refuses it with std::invalid_argument; nothing else may escape, and
// a world it accepts can be scheduled.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "platform/scripted/Scenario.h"
#include "platform/scripted/World.h"

namespace {

bool isTime(double seconds) {
    return seconds >= 0 && seconds <= 1.0e9;
}

void checkPromises(const scripted::Scenario& scenario) {
    if (!isTime(scenario.until) || !isTime(scenario.speechAuthorization.after) ||
        !isTime(scenario.microphoneAccess.after)) {
        std::abort();
    }
    if (scenario.stdinClosesAt && !isTime(*scenario.stdinClosesAt)) std::abort();
    if (scenario.endAudio && (!isTime(scenario.endAudio->after) ||
                              (!scenario.endAudio->result && !scenario.endAudio->error))) {
        std::abort();
    }
    for (const auto& event : scenario.events) {
        if (!isTime(event.at)) std::abort();
        if (event.every && (*event.every < 0.001 || !isTime(*event.every))) std::abort();
        if (event.count && (!event.every || *event.count < 1)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        checkPromises(scripted::parseScenario(text));
    } catch (const std::invalid_argument&) {
        return 0;
    }
    // Schedules every event on the virtual clock without running any: times must convert cleanly.
    scripted::loadScenario(text);
    return 0;
}
