/*
 * Turns interleaved samples into one decibel level per channel, by summing squares in a single
 * pass and then taking each channel's mean.
 */
#include "platform/linux/pulse/ChannelPower.h"

#include <cmath>
#include <limits>

namespace platform::linuxworld {

std::vector<AudioChannel> channelPower(std::span<const std::int16_t> samples, unsigned channels) {
    // Zero channels would otherwise divide by zero below.
    if (channels == 0) return {};
    std::vector<double> sumOfSquares(channels, 0.0);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double sample = samples[i];
        sumOfSquares[i % channels] += sample * sample;
    }
    const std::size_t frames = samples.size() / channels;
    std::vector<AudioChannel> power(channels);
    for (unsigned channel = 0; channel < channels; ++channel) {
        if (frames == 0 || sumOfSquares[channel] == 0) {
            power[channel].averagePowerLevel = -std::numeric_limits<float>::infinity();
            continue;
        }
        // The mean is still squared, hence 10 and not 20 before the logarithm: a constant 16384
        // gives a ratio of 0.25, about -6.02 dB.
        const double meanSquare = sumOfSquares[channel] / static_cast<double>(frames);
        const double fullScale = 32768.0;
        power[channel].averagePowerLevel =
            static_cast<float>(10.0 * std::log10(meanSquare / (fullScale * fullScale)));
    }
    return power;
}

}  // namespace platform::linuxworld
