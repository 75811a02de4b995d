// The speech core's voice detector, which bounds the Whisper engine's utterances, on recorded
// speech and noise.
#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/speech/VoiceDetector.h"
#include "tests/unit/TestAudio.h"

using namespace platform::linuxworld;
using namespace testaudio;

namespace {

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
    EXPECT_EQ(detector.steadyOnsets(), 0u);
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

TEST(SpeechVoiceDetector, ASteadySoundAfterSilenceBecomesTheFloorAndIsNoSpeech) {
    // Against the floor of digital silence a hiss is loud, until it has been steady for a
    // second: then it is the floor, and what seemed speech is taken back.
    for (const double db : {-45.0, -40.0, -30.0}) {
        VoiceDetector detector;
        const auto found = spans(detector, joined({silence(1), hiss(30, db)}));
        ASSERT_EQ(found.size(), 1u) << db;
        EXPECT_LT(found[0].second, 1 + 1.1) << db;
        EXPECT_EQ(detector.steadyOnsets(), 1u) << db;
        EXPECT_FALSE(detector.inSpeech()) << db;
    }
    // Speech that a hiss follows ends a pause after the hiss is steady, and stays speech.
    VoiceDetector detector;
    const auto speech = goforward();
    const double clip = static_cast<double>(speech.size()) / 16000;
    const auto found = spans(detector, joined({silence(1), speech, hiss(10, -40)}));
    ASSERT_FALSE(found.empty());
    EXPECT_GT(found.back().second, 1 + clip);
    EXPECT_LT(found.back().second, 1 + clip + 1.7);
    EXPECT_EQ(detector.steadyOnsets(), 0u);
    EXPECT_FALSE(detector.inSpeech());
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

// Audio heard again from inside speech, as an engine hears what it cut off an utterance, goes
// on as speech: the quiet counted before no longer brings the pause nearer.
TEST(SpeechVoiceDetector, SpeechGoesOnFromWhereItWasCut) {
    VoiceDetector detector;
    spans(detector, joined({silence(1), trimmed(goforward(), 0.05), silence(0.3)}));
    ASSERT_TRUE(detector.inSpeech());
    EXPECT_GE(detector.quietFrames(), 30u);
    detector.goOnInSpeech();
    EXPECT_TRUE(detector.inSpeech());
    EXPECT_EQ(detector.quietFrames(), 0u);
    spans(detector, silence(0.4));
    EXPECT_TRUE(detector.inSpeech());
    spans(detector, silence(0.2));
    EXPECT_FALSE(detector.inSpeech());
    // From silence too; and speech going on is not taken back when a steady sound follows.
    detector.goOnInSpeech();
    spans(detector, silence(0.3));
    EXPECT_TRUE(detector.inSpeech());
    spans(detector, hiss(1.5, -40));
    EXPECT_EQ(detector.steadyOnsets(), 0u);
}
