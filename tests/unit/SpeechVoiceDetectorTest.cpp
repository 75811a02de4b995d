// The speech core's voice detector, which bounds the Whisper engine's utterances, on recorded
// speech and noise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include "platform/linux/speech/VoiceDetector.h"

using namespace platform::linuxworld;

namespace {

std::vector<std::int16_t> goforward() {
    std::ifstream file("/usr/share/pocketsphinx/test/data/goforward.raw", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), {});
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

std::vector<std::int16_t> silence(double seconds) {
    return std::vector<std::int16_t>(static_cast<std::size_t>(seconds * 16000), 0);
}

// White noise `db` below full scale (its RMS), as a fan heard through a quiet microphone.
std::vector<std::int16_t> hiss(double seconds, double db) {
    std::mt19937 random(7);
    std::normal_distribution<double> normal(0, 32768 * std::pow(10, db / 20));
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 16000));
    for (auto& s : samples)
        s = static_cast<std::int16_t>(std::clamp(normal(random), -32768.0, 32767.0));
    return samples;
}

// Seconds at which speech starts and ends, heard in 20-ms steps as the worker hands them over.
std::vector<std::pair<double, double>> spans(VoiceDetector& detector,
                                             const std::vector<std::int16_t>& audio) {
    std::vector<std::pair<double, double>> found;
    bool was = false;
    for (std::size_t at = 0; at < audio.size(); at += 320) {
        detector.hear(std::span(audio).subspan(at, std::min<std::size_t>(320, audio.size() - at)));
        const double now = static_cast<double>(std::min(at + 320, audio.size())) / 16000;
        if (detector.inSpeech() && !was) found.emplace_back(now, -1);
        if (!detector.inSpeech() && was) found.back().second = now;
        was = detector.inSpeech();
    }
    return found;
}

std::vector<std::int16_t> joined(std::initializer_list<std::vector<std::int16_t>> parts) {
    std::vector<std::int16_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

}  // namespace

TEST(SpeechVoiceDetector, HearsSpeechAndEndsItAtThePause) {
    const auto speech = goforward();
    const double clip = static_cast<double>(speech.size()) / 16000;
    VoiceDetector detector;
    const auto found = spans(detector, joined({silence(1), speech, silence(2)}));
    ASSERT_FALSE(found.empty());
    // goforward's first word comes about 0.9 s in and its last ends about 0.3 s before its end.
    EXPECT_GT(found.front().first, 1.0);
    EXPECT_LT(found.front().first, 2.2);
    EXPECT_GT(found.back().second, 1 + clip - 0.5);
    EXPECT_LT(found.back().second, 1 + clip + 1.0);
    EXPECT_FALSE(detector.inSpeech());
    // The short pauses between its words split it once at most.
    EXPECT_LE(found.size(), 2u);
}

TEST(SpeechVoiceDetector, SilenceAndFaintNoiseAreNoSpeech) {
    struct Case {
        const char* what;
        std::vector<std::int16_t> audio;
    };
    const std::vector<Case> cases = {
        {"a minute of digital silence", silence(60)},
        {"a faint hiss after silence", joined({silence(1), hiss(30, -55)})},
        {"a steady hiss from the start", hiss(30, -40)},
    };
    for (const auto& c : cases) {
        VoiceDetector detector;
        const auto found = spans(detector, c.audio);
        // A hiss that starts loud may count until the floor has risen to it, never after.
        for (const auto& span : found) EXPECT_LT(span.first, 1.0) << c.what;
        EXPECT_FALSE(detector.inSpeech()) << c.what;
    }
}

TEST(SpeechVoiceDetector, ResetKeepsTheNoiseFloor) {
    VoiceDetector detector;
    spans(detector, hiss(20, -40));
    detector.reset();
    EXPECT_FALSE(detector.inSpeech());
    EXPECT_TRUE(spans(detector, hiss(5, -40)).empty());
    // Speech over the same hiss is still heard.
    auto speech = goforward();
    const auto noise = hiss(static_cast<double>(speech.size()) / 16000, -40);
    for (std::size_t i = 0; i < speech.size(); ++i) {
        speech[i] = static_cast<std::int16_t>(std::clamp(speech[i] + noise[i], -32768, 32767));
    }
    EXPECT_FALSE(spans(detector, joined({speech, hiss(2, -40)})).empty());
}
