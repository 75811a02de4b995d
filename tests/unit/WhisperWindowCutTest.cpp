// Where an utterance that fills Whisper's window is cut: its words in pieces at their marks, the
// pieces timed by Whisper's timestamp rules over a scripted model, and the quietest moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/linux/speech/engines/whisper/TextTimes.h"
#include "platform/linux/speech/engines/whisper/WindowCut.h"
#include "tests/unit/WhisperFixtureTokenizer.h"

using namespace platform::linuxworld::whisper;

namespace {

constexpr int the = 264, you = 291, andWord = 293, fullStop = 13, comma = 11, letterA = 64;
constexpr int endOfText = 300, startOfTranscript = 301, english = 302, transcribe = 305;
// The scripted model's timestamps: ids 350 to 499, 0.00 to 2.98 s.
constexpr int stamps = 350, vocabulary = 500;
constexpr int stamp(int steps) {
    return stamps + steps;
}

DecodingRules timedRules() {
    DecodingRules rules;
    rules.start = {startOfTranscript, english, transcribe, 303};
    rules.timedStart = {startOfTranscript, english, transcribe};
    rules.timestampBegin = stamps;
    rules.endOfText = endOfText;
    rules.vocabularySize = vocabulary;
    rules.suppressed.assign(vocabulary, false);
    for (int id = endOfText + 1; id < vocabulary; ++id) rules.suppressed[id] = true;
    return rules;
}

// A model that, after the last token fed, prefers the timestamp `wants[last]` (logit 10, every
// other token -30) and the word " the" with logit `text[last]` (0 unless told).
struct StampingModel : LogitsSource {
    std::map<int, int> wants;
    std::map<int, float> text;
    bool fails = false;
    std::vector<std::int32_t> fed;

    bool feed(std::span<const std::int32_t> tokens, std::size_t from,
              std::vector<float>& logits) override {
        if (fails) return false;
        logits.clear();
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            fed.push_back(tokens[i]);
            if (i < from) continue;
            std::vector<float> next(vocabulary, -30.0f);
            const auto wanted = wants.find(tokens[i]);
            if (wanted != wants.end()) next[static_cast<std::size_t>(wanted->second)] = 10;
            const auto word = text.find(tokens[i]);
            next[the] = word == text.end() ? 0.0f : word->second;
            logits.insert(logits.end(), next.begin(), next.end());
        }
        return true;
    }
    std::size_t capacity() const override { return 448; }
};

}  // namespace

TEST(WhisperWindowCut, PiecesEndAtTheMarksThatEndAWord) {
    const auto tokenizer = fixtureTokenizer();
    const std::vector<int> tokens = {you, fullStop, andWord, the, comma, you, fullStop, letterA};
    const auto pieces = markedPieces(tokens, *tokenizer);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], (std::vector<int>{you, fullStop}));
    EXPECT_EQ(pieces[1], (std::vector<int>{andWord, the, comma}));
    // " you.a": the mark is inside a word, which goes on.
    EXPECT_EQ(pieces[2], (std::vector<int>{you, fullStop, letterA}));
    EXPECT_EQ(pieceEnd(pieces[0], *tokenizer), PieceEnd::sentence);
    EXPECT_EQ(pieceEnd(pieces[1], *tokenizer), PieceEnd::clause);
    EXPECT_EQ(pieceEnd(pieces[2], *tokenizer), PieceEnd::none);
    EXPECT_TRUE(markedPieces({}, *tokenizer).empty());
}

TEST(WhisperWindowCut, TheQuietestMomentIsTheMiddleOfItsQuietestTwentyMilliseconds) {
    std::vector<float> audio(16000);
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = i % 2 ? 0.5f : -0.5f;
    std::fill(audio.begin() + 8000, audio.begin() + 8480, 0.01f);  // 30 ms, from 0.5 s
    const auto quiet = quietestSample(audio, 4000, 12000);
    EXPECT_GE(quiet, 8000u + 160);
    EXPECT_LE(quiet, 8480u - 160);
    // Outside the range looked in, the quiet does not count; a range under 20 ms gives its start.
    EXPECT_LT(quietestSample(audio, 9000, 12000), 9000u + 320);
    EXPECT_EQ(quietestSample(audio, 500, 700), 500u);
}

TEST(WhisperWindowCut, PiecesAreTimedByTimestampsInPairsThatNeverDecrease) {
    const auto rules = timedRules();
    StampingModel model;
    // The first timestamp lies within the first second, however late the model wants it.
    model.wants[transcribe] = stamp(80);
    // A piece ends a segment where timestamps are likelier than text: a closing timestamp, then
    // an opening one no earlier than it.
    model.wants[fullStop] = stamp(30);
    model.wants[stamp(30)] = stamp(20);
    // Text likelier: the segment goes on, no timestamps fed.
    model.wants[comma] = stamp(40);
    model.text[comma] = 12;
    // A closing timestamp comes after the segment's opening one.
    model.wants[you] = stamp(10);
    const std::vector<std::vector<std::int32_t>> pieces = {
        {you, fullStop}, {andWord, comma}, {the, you}};
    const std::vector<std::int32_t> prompt = {306, the};
    const auto times = timeText(rules, model, prompt, pieces);
    ASSERT_TRUE(times);
    ASSERT_EQ(times->size(), 3u);
    EXPECT_EQ((*times)[0], (PieceTimes{0.60, 0.60, true}));
    EXPECT_EQ((*times)[1], (PieceTimes{0.80, 0.80, false}));
    EXPECT_EQ((*times)[2], (PieceTimes{0.62, 0.62, false}));
    EXPECT_EQ(model.fed, (std::vector<std::int32_t>{306, the, startOfTranscript, english,
                                                    transcribe, stamp(0), you, fullStop, stamp(30),
                                                    stamp(30), andWord, comma, the, you}));
}

TEST(WhisperWindowCut, NoTimesWithoutTimestampsOrAModelOrRoom) {
    const auto rules = timedRules();
    const std::vector<std::vector<std::int32_t>> pieces = {{you, fullStop}};
    StampingModel model;
    auto untimed = rules;
    untimed.timestampBegin.reset();
    EXPECT_FALSE(timeText(untimed, model, {}, pieces));
    model.fails = true;
    EXPECT_FALSE(timeText(rules, model, {}, pieces));
    model.fails = false;
    const std::vector<std::vector<std::int32_t>> tooLong(150, {you, the});
    EXPECT_FALSE(timeText(rules, model, {}, tooLong));
    const std::vector<std::vector<std::int32_t>> withAnEmptyOne = {{you}, {}};
    EXPECT_FALSE(timeText(rules, model, {}, withAnEmptyOne));
    EXPECT_TRUE(timeText(rules, model, {}, pieces));
}
