// The quiet after speech that tells the worker the end of an utterance is near.
#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/speech/TrailingQuiet.h"

using namespace platform::linuxworld;

namespace {

constexpr std::uint32_t rate = 16000;

// 20 ms of a square wave of `amplitude`, as capture delivers it.
std::vector<std::int16_t> fragment(std::int16_t amplitude) {
    std::vector<std::int16_t> samples(rate / 50);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(i % 2 ? amplitude : -amplitude);
    }
    return samples;
}

TEST(SpeechTrailingQuiet, CountsTheQuietSinceTheLastLoudPieceOfTheSpeech) {
    struct Case {
        const char* what;
        std::vector<std::int16_t> amplitudes;  // one 20 ms fragment each
        double seconds;
    };
    // 20 dB below 10000 is 1000 in amplitude.
    const std::vector<Case> cases = {
        {"speech alone", {10000, 8000, 10000}, 0},
        {"quiet after speech", {10000, 500, 500, 0, 900}, 0.08},
        {"speech again after quiet", {10000, 500, 500, 6000, 500}, 0.02},
        {"softer speech is not quiet", {10000, 1500, 2000}, 0},
        {"quiet that began the speech counts for nothing", {0, 500, 500}, 0},
        {"digital silence only", {0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        TrailingQuiet quiet;
        for (const auto amplitude : c.amplitudes) quiet.hear(fragment(amplitude), rate);
        EXPECT_NEAR(quiet.seconds(), c.seconds, 1e-9) << c.what;
    }
}

TEST(SpeechTrailingQuiet, AfterAResetTheNextSpeechIsMeasuredAfresh) {
    TrailingQuiet quiet;
    quiet.hear(fragment(20000), rate);
    quiet.hear(fragment(100), rate);
    EXPECT_GT(quiet.seconds(), 0);
    quiet.reset();
    EXPECT_EQ(quiet.seconds(), 0);
    // Softer speech than the last one is not quiet of it.
    quiet.hear(fragment(2000), rate);
    quiet.hear(fragment(1500), rate);
    EXPECT_EQ(quiet.seconds(), 0);
    quiet.hear(fragment(100), rate);
    EXPECT_NEAR(quiet.seconds(), 0.02, 1e-9);
}

}  // namespace
