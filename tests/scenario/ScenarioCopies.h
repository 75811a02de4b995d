#pragma once

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/scripted/World.h"

// Every scenario a test gives the scripted world is also kept as a file in
// DICTATE_SCENARIO_COPIES, so that the check after the tests can hold each one against the
// scenario schema. Names carry the process id: ctest runs tests side by side.
inline void keepScenarioCopy(std::string_view json) {
#ifdef DICTATE_SCENARIO_COPIES
    static std::atomic<unsigned> kept{0};
    const std::string path = std::string(DICTATE_SCENARIO_COPIES) + "/" +
                             std::to_string(::getpid()) + "-" + std::to_string(kept++) + ".json";
    std::ofstream(path, std::ios::binary) << json;
#else
    (void)json;
#endif
}

// The scripted world's loadScenario, keeping a copy first.
inline void loadKeptScenario(std::string_view json) {
    keepScenarioCopy(json);
    scripted::loadScenario(json);
}
