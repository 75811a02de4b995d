/*
 * Times the quiet after speech by comparing the mean square of each piece with the loudest since
 * the last reset.
 */
#include "platform/linux/speech/TrailingQuiet.h"

#include <algorithm>
#include <cmath>

namespace platform::linuxworld {

void TrailingQuiet::hear(std::span<const std::int16_t> samples, std::uint32_t sampleRate) {
    if (samples.empty() || sampleRate == 0) return;
    double sum = 0;
    for (const auto sample : samples) sum += static_cast<double>(sample) * sample;
    const double meanSquare = sum / static_cast<double>(samples.size());
    static const double ratio = std::pow(10.0, belowLoudestDb / 10);
    // Mean square is power, so 20 dB is a factor of 100: after a loudest of 1,000,000, a piece at
    // 8,100 is quiet. The first piece never is, as `loudest_` is still 0.
    if (meanSquare * ratio < loudest_) {
        seconds_ += static_cast<double>(samples.size()) / sampleRate;
    } else {
        seconds_ = 0;
    }
    loudest_ = std::max(loudest_, meanSquare);
}

void TrailingQuiet::reset() {
    loudest_ = 0;
    seconds_ = 0;
}

}  // namespace platform::linuxworld
