// What the Linux world computes about captured sound and sources: channel power and the two
// classes of microphone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/linux/pulse/ChannelPower.h"
#include "platform/linux/pulse/SourceClass.h"

namespace {

using namespace platform::linuxworld;
using platform::DeviceType;

// The levels follow 20·log10(rms / 32768). Half scale gives 20·log10(0.5) = -6.0206 dB. One sample
// of 32767 among three zeros also has an rms of about half scale, as the square is averaged over
// four samples before the root, so it gives the same figure.
TEST(ChannelPower, IsDecibelsOfTheRmsAgainstFullScale) {
    struct Case {
        const char* what;
        std::vector<std::int16_t> samples;
        unsigned channels;
        std::vector<float> expected;
    };
    // Silence has an rms of zero, whose logarithm is minus infinity. An empty buffer must report
    // the same, still with one entry for its channel.
    const float silence = -INFINITY;
    const Case cases[] = {
        {"digital silence", {0, 0, 0, 0}, 1, {silence}},
        {"no samples", {}, 1, {silence}},
        {"full-scale square wave", {32767, -32768, 32767, -32768}, 1, {0.0f}},
        {"half scale", {16384, -16384}, 1, {-6.0206f}},
        {"stereo, channels apart", {16384, 0, -16384, 0}, 2, {-6.0206f, silence}},
        {"one loud sample among quiet ones", {32767, 0, 0, 0}, 1, {-6.0206f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto power = channelPower(c.samples, c.channels);
        // This stops the case on a size mismatch, since the loop below indexes both vectors by the
        // same i.
        ASSERT_EQ(power.size(), c.expected.size());
        for (std::size_t i = 0; i < power.size(); ++i) {
            // Minus infinity less minus infinity is not a number, so a tolerance means nothing
            // here and the value is compared exactly.
            if (std::isinf(c.expected[i])) {
                EXPECT_EQ(power[i].averagePowerLevel, c.expected[i]);
            } else {
                EXPECT_NEAR(power[i].averagePowerLevel, c.expected[i], 0.001);
            }
        }
    }
}

TEST(SourceClass, EverySourceIsInExactlyOneClassAndBothNamesAskForIt) {
    struct Case {
        const char* bus;
        const char* formFactor;
        SourceClass expected;
    };
    // A bus that is named settles the class: a headset is external on bluetooth but built in on
    // pci. The form factor matters in the rows without a bus, where webcam gives external while
    // microphone and an empty one give built in.
    const Case cases[] = {
        {"usb", "", SourceClass::external},
        {"bluetooth", "headset", SourceClass::external},
        {"firewire", "", SourceClass::external},
        {"pci", "internal", SourceClass::builtIn},
        {"pci", "headset", SourceClass::builtIn},  // a headset in the laptop's own jack
        {"", "webcam", SourceClass::external},
        {"", "", SourceClass::builtIn},  // pipes, network and virtual sources
        {"", "microphone", SourceClass::builtIn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bus) + "/" + c.formFactor);
        const auto found = classifySource(c.bus, c.formFactor);
        EXPECT_EQ(found, c.expected);
        const bool builtIn = found == SourceClass::builtIn;
        // Two device types ask for each class, so a source must match both names of its own class
        // and neither name of the other.
        EXPECT_EQ(isOfType(found, DeviceType::microphone), builtIn);
        EXPECT_EQ(isOfType(found, DeviceType::builtInMicrophone), builtIn);
        EXPECT_EQ(isOfType(found, DeviceType::external), !builtIn);
        EXPECT_EQ(isOfType(found, DeviceType::externalUnknown), !builtIn);
    }
}

}  // namespace
