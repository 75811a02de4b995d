// Captured buffers of any format become 16 kHz mono for the decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/linux/speech/DecoderAudio.h"

using namespace platform::linuxworld;

namespace {

// Samples are interleaved: with two channels, the first two values are one frame.
PcmBuffer bufferOf(std::uint32_t rate, std::uint8_t channels, std::vector<std::int16_t> samples) {
    PcmBuffer buffer;
    buffer.format = {.sampleRate = rate, .channels = channels};
    buffer.samples = std::move(samples);
    return buffer;
}

// The amplitude of 8000 stays well inside 16 bits, so resampling has room to overshoot without
// clipping.
std::vector<std::int16_t> tone(std::uint32_t rate, double seconds, double frequency) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(rate * seconds));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(
            8000 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    }
    return samples;
}

// A sine rises through zero once a period, so the count over one second is close to its frequency
// in hertz.
std::size_t risingZeroCrossings(const std::vector<std::int16_t>& samples) {
    std::size_t count = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) count += samples[i - 1] < 0 && samples[i] >= 0;
    return count;
}

TEST(SpeechDecoderAudio, SixteenKilohertzMonoIsHandedThroughUncopied) {
    DecoderAudio audio(16000);
    const auto buffer = bufferOf(16000, 1, {1, 2, 3});
    // Comparing addresses, not contents, shows that the result is the caller's own vector, so it
    // is valid only as long as the buffer lives.
    EXPECT_EQ(&audio.convert(buffer), &buffer.samples);
}

TEST(SpeechDecoderAudio, ChannelsAreAveraged) {
    // The pair of -32768 must average to -32768, which needs a sum wider than 16 bits.
    DecoderAudio audio(16000);
    EXPECT_EQ(audio.convert(bufferOf(16000, 2, {100, 300, -32768, -32768, 32767, -32767})),
              (std::vector<std::int16_t>{200, -32768, 0}));
    EXPECT_EQ(audio.convert(bufferOf(16000, 3, {3, 6, 9})), (std::vector<std::int16_t>{6}));
}

TEST(SpeechDecoderAudio, OtherRatesAreResampledAcrossBuffersKeepingPitchAndLength) {
    struct Case {
        std::uint32_t rate;
        std::uint8_t channels;
    };
    // Keep 16 kHz mono out of these cases: convert would hand back the samples of the temporary
    // buffer below, which is gone before they are inserted.
    for (const auto c : {Case{48000, 1}, Case{44100, 2}, Case{8000, 1}}) {
        // One converter serves all the buffers of a case, because the resampler carries samples
        // over from one buffer to the next.
        DecoderAudio audio(16000);
        const auto mono = tone(c.rate, 1.0, 440);
        std::vector<std::int16_t> interleaved;
        // Each channel gets the same sample, so averaging them gives the mono tone back.
        for (const auto sample : mono) interleaved.insert(interleaved.end(), c.channels, sample);
        // 20 ms buffers, as capture delivers them.
        const std::size_t step = c.rate / 50 * c.channels;
        std::vector<std::int16_t> out;
        for (std::size_t at = 0; at < interleaved.size(); at += step) {
            const auto end = std::min(interleaved.size(), at + step);
            const auto& converted = audio.convert(bufferOf(
                c.rate, c.channels,
                std::vector<std::int16_t>(interleaved.begin() + at, interleaved.begin() + end)));
            out.insert(out.end(), converted.begin(), converted.end());
        }
        // The resampler holds back at most 30 ms for its filter.
        EXPECT_LE(out.size(), 16000u) << c.rate;
        // 30 ms at 16 samples per millisecond is 480, so at least 15520 samples must have come
        // out.
        EXPECT_GE(out.size(), 16000u - 16 * 30) << c.rate;
        // The expected count follows the length that came out: 15520 samples hold 426.8 periods of
        // 440 Hz. A wrong ratio would shift the pitch and miss it.
        EXPECT_NEAR(static_cast<double>(risingZeroCrossings(out)), 440.0 * out.size() / 16000, 3.0)
            << c.rate;
    }
}

TEST(SpeechDecoderAudio, AFormatWithoutChannelsOrRateGivesNoSound) {
    // The same converter takes both bad formats in turn, and each must give an empty result.
    DecoderAudio audio(16000);
    EXPECT_TRUE(audio.convert(bufferOf(16000, 0, {1, 2})).empty());
    EXPECT_TRUE(audio.convert(bufferOf(0, 1, {1, 2})).empty());
}

}  // namespace
