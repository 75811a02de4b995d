// Where a looping decode started over, and whether the model placed that second pass after the
// speech, in the silence a sized context adds.
#include <gtest/gtest.h>

#include <optional>

#include "platform/linux/speech/engines/whisper/SecondPass.h"
#include "tests/unit/WhisperFixtureTokenizer.h"

using namespace platform::linuxworld::whisper;

// The fixture's vocabulary has a token for each of the words below.
TEST(WhisperSecondPass, BeginsWhereTheLoopCheckOrTheRepeatedTextSaysItDoes) {
    const auto tokenizer = fixtureTokenizer();
    ASSERT_TRUE(tokenizer);
    struct Case {
        const char* decoded;
        std::size_t firstPass;  // as the loop check found it
        std::size_t forced;
        std::optional<std::size_t> at;
    };
    const Case cases[] = {
        {" you and I. you and I", 4, 0, 4},
        // Said three times over, the loop check finds no first pass; the repeated text does.
        {" you and I. you and I. you and I. you", 0, 0, 4},
        // Within the agreed words, or past the end of the text, no first pass counts.
        {" you and I. you and I. you and I. you", 4, 8, 8},
        {" you and I. you and I. you", 4, 9, std::nullopt},
        {" you and I. you and the", 0, 0, std::nullopt},
        {" the the the the the the", 0, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        Decoded decoded;
        decoded.verdict = Verdict::repetitive;
        decoded.tokens = tokenizer->encode(c.decoded);
        decoded.firstPass = c.firstPass;
        EXPECT_EQ(secondPassAt(decoded, c.forced, *tokenizer), c.at) << c.decoded;
    }
}

TEST(WhisperSecondPass, LiesInTheTailWhenItBeginsAfterTheSpeech) {
    struct Case {
        PieceTimes last;  // of the first pass's last piece
        double speechEnd;
        bool inTail;
    };
    const Case cases[] = {
        // The next segment opens at or after the end of the speech, or within the margin of it.
        {{.end = 2.4, .nextStart = 2.4, .endsSegment = true}, 2.5, true},
        {{.end = 2.0, .nextStart = 10.0, .endsSegment = true}, 2.7, true},
        {{.end = 10.0, .nextStart = 10.0, .endsSegment = true}, 2.7, true},
        // No segment ends there: the piece's own end.
        {{.end = 2.6, .nextStart = 2.6, .endsSegment = false}, 2.7, true},
        // Opened within the speech: said again.
        {{.end = 2.0, .nextStart = 2.0, .endsSegment = false}, 5.1, false},
        {{.end = 1.2, .nextStart = 1.4, .endsSegment = true}, 2.7, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(secondPassInTail(c.last, c.speechEnd), c.inTail)
            << c.last.end << " " << c.last.nextStart << " " << c.speechEnd;
    }
}
