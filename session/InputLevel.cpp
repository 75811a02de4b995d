#include "session/InputLevel.h"

#include <algorithm>

namespace {

constexpr float floorPower = -50.0f;

}  // namespace

float inputLevel(float averagePower) {
    // NaN fails every comparison, so it passes the floor unchanged and lands on 0 below.
    const float power = averagePower <= floorPower ? floorPower : averagePower;
    // Two statements, so that no compiler fuses them into one differently rounded operation.
    const float scaled = power / -floorPower;
    const float level = scaled + 1.0f;
    if (level >= 0.0f) return std::min(level, 1.0f);
    return 0.0f;
}
