#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/Capture.h"

namespace platform::linuxworld {

// The average power of each channel of interleaved signed 16-bit samples: 20·log10 of the RMS,
// full scale being 0 dB; digital silence (or no samples) is -infinity.
std::vector<AudioChannel> channelPower(std::span<const std::int16_t> samples, unsigned channels);

}  // namespace platform::linuxworld
