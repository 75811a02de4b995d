// Greedy decoding with Whisper's rules and gates, over a scripted model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/speech/engines/whisper/Decoding.h"
#include "tests/unit/WhisperFixtureTokenizer.h"

using namespace platform::linuxworld::whisper;

namespace {

// The small tokenizer's ids.
constexpr int endOfText = 300, startOfTranscript = 301, english = 302, noTimestamps = 303,
              timestamp = 304, transcribe = 305, previous = 306, noCaptions = 307;
constexpr int space = 220, the = 264, you = 291, andWord = 293, fullStop = 13, letterA = 64;

// A model that says `says` after the start sequence, each token with logit `confidence` and
// `runnerUp` with logit 3, every other token 0; then the end of text. At the start of
// transcript it gives <|nocaptions|> logit `noSpeech`.
struct ScriptedModel : LogitsSource {
    std::vector<std::int32_t> says;
    float confidence = 10;
    float noSpeech = 0;
    std::int32_t runnerUp = you;
    int vocabulary = 308;
    bool fails = false;

    std::vector<std::int32_t> fed;
    std::vector<std::vector<std::int32_t>> calls;

    bool feed(std::span<const std::int32_t> tokens, std::size_t from,
              std::vector<float>& logits) override {
        if (fails) return false;
        calls.emplace_back(tokens.begin(), tokens.end());
        logits.clear();
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            fed.push_back(tokens[i]);
            if (i >= from) append(logits);
        }
        return true;
    }
    std::size_t capacity() const override { return 448; }

    void append(std::vector<float>& logits) const {
        std::vector<float> next(static_cast<std::size_t>(vocabulary), 0.0f);
        if (fed.back() == startOfTranscript) {
            if (noCaptions < vocabulary) next[noCaptions] = noSpeech;
        } else {
            const auto start = std::find(fed.begin(), fed.end(), noTimestamps);
            const auto said = static_cast<std::size_t>(fed.end() - start - 1);
            const auto token = said < says.size() ? says[said] : endOfText;
            for (const auto& [id, logit] :
                 {std::pair{runnerUp, 3.0f}, std::pair{token, confidence}}) {
                if (id < vocabulary) next[static_cast<std::size_t>(id)] = logit;
            }
        }
        logits.insert(logits.end(), next.begin(), next.end());
    }
};

struct Fixture {
    std::unique_ptr<Tokenizer> tokenizer = fixtureTokenizer();
    DecodingRules rules;

    Fixture() {
        GenerationConfig config;
        config.decoderStart = startOfTranscript;
        config.endOfText = endOfText;
        config.noTimestamps = noTimestamps;
        config.previous = previous;
        config.transcribe = transcribe;
        config.languages = {{"en", english}};
        config.suppress = {fullStop + 1};
        config.beginSuppress = {space, endOfText};
        rules = DecodingRules::make(config, Language{"en", english}, *tokenizer);
    }
};

// The first `count` tokens that `decoding` gives, `prefix` forced, from a model that says
// `says` and then ends the text; fewer when it gives fewer.
std::vector<std::int32_t> firstTokens(const Decoding& decoding, std::vector<std::int32_t> says,
                                      const std::vector<std::int32_t>& prefix, std::size_t count) {
    ScriptedModel model;
    model.says = std::move(says);
    auto tokens = decoding.decode(model, 5.0, {}, prefix).tokens;
    tokens.resize(std::min(tokens.size(), count));
    return tokens;
}

}  // namespace

TEST(WhisperDecoding, FeedsThePromptStartAndPrefixInOnePass) {
    Fixture f;
    const Decoding decoding(f.rules, *f.tokenizer);
    const auto prompt = decoding.prompt("  you and the ");
    EXPECT_EQ(prompt, (std::vector<std::int32_t>{previous, you, andWord, the}));
    ScriptedModel model;
    model.says = {the, letterA, fullStop};
    const std::vector<std::int32_t> prefix = {you, andWord};
    const auto decoded = decoding.decode(model, 2.0, prompt, prefix);
    ASSERT_EQ(decoded.verdict, Verdict::words);
    // The prefix is what the model said first, so it goes on after it as it would have.
    EXPECT_EQ(decoded.tokens, (std::vector<std::int32_t>{you, andWord, fullStop}));
    EXPECT_EQ(decoded.text, "you and.");
    ASSERT_FALSE(model.calls.empty());
    EXPECT_EQ(model.calls[0],
              (std::vector<std::int32_t>{previous, you, andWord, the, startOfTranscript, english,
                                         transcribe, noTimestamps, you, andWord}));
    EXPECT_EQ(model.calls.size(), 2u);  // then the full stop, answered by the end of text

    // No prompt, and an English-only model's start sequence.
    GenerationConfig englishOnly;
    englishOnly.decoderStart = startOfTranscript;
    englishOnly.endOfText = endOfText;
    englishOnly.noTimestamps = noTimestamps;
    const auto rules = DecodingRules::make(englishOnly, Language{"en", {}}, *f.tokenizer);
    const Decoding plain(rules, *f.tokenizer);
    ScriptedModel bare;
    bare.says = {the};
    EXPECT_EQ(plain.decode(bare, 1.0, plain.prompt("")).text, "the");
    EXPECT_EQ(bare.calls.at(0), (std::vector<std::int32_t>{startOfTranscript, noTimestamps}));
    EXPECT_TRUE(plain.prompt("text without a prompt token").empty());
}

TEST(WhisperDecoding, APromptKeepsTheLastTokensOfTheSettledText) {
    Fixture f;
    const Decoding decoding(f.rules, *f.tokenizer);
    std::string settled;
    for (int i = 0; i < 300; ++i) settled += i % 2 ? "you " : "and ";
    settled += "the end";
    const auto prompt = decoding.prompt(settled);
    ASSERT_EQ(prompt.size(), Decoding::promptTokens + 1);
    EXPECT_EQ(prompt.front(), previous);
    EXPECT_TRUE(f.tokenizer->text(prompt).ends_with(" you the end"));
    EXPECT_TRUE(decoding.prompt("   ").empty());
}

TEST(WhisperDecoding, NeverChoosesASuppressedToken) {
    Fixture f;
    const Decoding decoding(f.rules, *f.tokenizer);
    struct Case {
        const char* what;
        std::vector<std::int32_t> says;
        std::vector<std::int32_t> chosen;
    };
    const std::vector<Case> cases = {
        {"a space first", {space, the}, {you, the}},
        {"a space later", {the, space, the}, {the, space, the}},
        {"the end of text first", {endOfText}, {you}},
        {"a token the config suppresses", {the, fullStop + 1}, {the, you}},
        {"a timestamp", {the, timestamp}, {the, you}},
        {"a language token", {english}, {you}},
        {"a start of transcript", {the, startOfTranscript}, {the, you}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(firstTokens(decoding, c.says, {}, c.chosen.size()), c.chosen) << c.what;
    }
}

TEST(WhisperDecoding, TheTokenAfterAForcedPrefixStartsAWord) {
    Fixture f;
    const Decoding decoding(f.rules, *f.tokenizer);
    struct Case {
        const char* what;
        std::vector<std::int32_t> prefix;
        std::int32_t said;  // by the model right after the prefix
        std::vector<std::int32_t> chosen;
    };
    // The prefix's last word was agreed as whole, so a piece that would go on with it gives way
    // to the runner-up; a mark or a new word follows it as said, and without a prefix any piece
    // may open the text.
    const std::vector<Case> cases = {
        {"a letter going on with the word", {you, andWord}, letterA, {you, andWord, you}},
        {"a full stop", {you, andWord}, fullStop, {you, andWord, fullStop}},
        {"a new word", {you, andWord}, the, {you, andWord, the}},
        {"a letter with no prefix", {}, letterA, {letterA}},
    };
    for (const auto& c : cases) {
        auto says = c.prefix;
        says.push_back(c.said);
        EXPECT_EQ(firstTokens(decoding, says, c.prefix, c.chosen.size()), c.chosen) << c.what;
    }
}

TEST(WhisperDecoding, AGateFailedGivesNoWords) {
    Fixture f;
    const Decoding decoding(f.rules, *f.tokenizer);
    std::vector<std::int32_t> letters;
    for (int i = 0; i < 26; ++i) letters.push_back(letterA + i);
    std::vector<std::int32_t> repeated;
    for (int i = 0; i < 20; ++i) repeated.push_back(the);
    std::vector<std::int32_t> phrase;
    for (int i = 0; i < 6; ++i) phrase.insert(phrase.end(), {the, you, andWord, letterA});
    // Eight letters, a full stop, then the same eight again: the text starting over.
    std::vector<std::int32_t> again(letters.begin(), letters.begin() + 8);
    again.push_back(fullStop);
    again.insert(again.end(), letters.begin(), letters.begin() + 8);
    // The same eight said again later in the text: speech.
    std::vector<std::int32_t> later(letters.begin() + 8, letters.begin() + 18);
    later.insert(later.end(), again.begin(), again.end());
    std::vector<std::int32_t> seven(letters.begin(), letters.begin() + 7);
    seven.push_back(fullStop);
    seven.insert(seven.end(), letters.begin(), letters.begin() + 7);
    struct Case {
        const char* what;
        std::vector<std::int32_t> says;
        float confidence;
        float noSpeech;
        double seconds;
        Verdict verdict;
        std::size_t firstPass = 0;  // of a repetitive decode that started over
    };
    // With 308 tokens, logit 8 for <|nocaptions|> is a probability of 0.91, logit 4 for the
    // chosen token a log-probability of about -1.9 (logit 10: -0.02).
    const std::vector<Case> cases = {
        {"speech", {the, you}, 10, 0, 1.0, Verdict::words},
        {"marks alone", {fullStop, fullStop, fullStop}, 10, 0, 1.0, Verdict::noSpeech},
        {"no speech and unlikely text", {the, you}, 4, 8, 1.0, Verdict::noSpeech},
        {"no speech but likely text", {the, you}, 10, 8, 1.0, Verdict::words},
        {"unlikely text but speech", {the, you}, 4, 0, 1.0, Verdict::words},
        {"one token in a loop", repeated, 10, 0, 5.0, Verdict::repetitive},
        {"a phrase in a loop", phrase, 10, 0, 5.0, Verdict::repetitive},
        {"eight tokens said again", again, 10, 0, 5.0, Verdict::repetitive, 9},
        {"seven tokens said again", seven, 10, 0, 5.0, Verdict::words},
        {"eight said again after the opening", later, 10, 0, 5.0, Verdict::words},
        {"more tokens than a second holds", letters, 10, 0, 1.0, Verdict::tooManyTokens},
        {"as many in three seconds", letters, 10, 0, 3.0, Verdict::words},
    };
    for (const auto& c : cases) {
        ScriptedModel model;
        model.says = c.says;
        model.confidence = c.confidence;
        model.noSpeech = c.noSpeech;
        const auto decoded = decoding.decode(model, c.seconds, {});
        EXPECT_EQ(decoded.verdict, c.verdict) << c.what;
        EXPECT_EQ(decoded.text.empty(), c.verdict != Verdict::words) << c.what;
        EXPECT_EQ(decoded.firstPass, c.firstPass) << c.what;
    }
    ScriptedModel broken;
    broken.fails = true;
    EXPECT_EQ(decoding.decode(broken, 1.0, {}).verdict, Verdict::failed);
    ScriptedModel wrongSize;
    wrongSize.vocabulary = 10;
    wrongSize.says = {1};
    EXPECT_EQ(decoding.decode(wrongSize, 1.0, {}).verdict, Verdict::failed);
}

TEST(WhisperDecoding, AFirstPassOnlyDecodeStopsWhereItStartsOverAfterASentence) {
    Fixture f;
    const Decoding decoding(f.rules, *f.tokenizer);
    constexpr int capitalI = 286, letterI = 72;  // " I" and "i"
    struct Case {
        const char* what;
        std::vector<std::int32_t> prefix;  // forced, and said
        std::vector<std::int32_t> says;
        bool firstPassOnly;
        Verdict verdict;
        std::size_t firstPass = 0;
    };
    const std::vector<Case> cases = {
        {"its opening again after a sentence end",
         {},
         {the, you, fullStop, the, you, andWord},
         true,
         Verdict::repetitive,
         3},
        {"spelt in another case, without its space",
         {},
         {capitalI, you, fullStop, letterI, you, andWord},
         true,
         Verdict::repetitive,
         3},
        {"its second and third tokens again",
         {},
         {andWord, the, you, fullStop, the, you},
         true,
         Verdict::repetitive,
         4},
        {"right after the forced words",
         {the, you, fullStop},
         {the, you, fullStop, the, you},
         true,
         Verdict::repetitive,
         3},
        {"within the forced words",
         {the, you, fullStop, the, you},
         {the, you, fullStop, the, you, andWord},
         true,
         Verdict::words},
        {"not after a sentence end", {}, {the, you, andWord, the, you}, true, Verdict::words},
        {"a settling decode: a phrase said again",
         {},
         {the, you, fullStop, the, you, andWord},
         false,
         Verdict::words},
    };
    for (const auto& c : cases) {
        ScriptedModel model;
        model.says = c.says;
        const auto decoded = decoding.decode(model, 5.0, {}, c.prefix, {}, c.firstPassOnly);
        EXPECT_EQ(decoded.verdict, c.verdict) << c.what;
        EXPECT_EQ(decoded.firstPass, c.firstPass) << c.what;
        // Two tokens into its second pass.
        if (c.firstPass > 0) {
            EXPECT_EQ(decoded.tokens.size(), c.firstPass + 2) << c.what;
        }
    }
}

TEST(WhisperDecoding, ADecodeGivenUpKeepsTheTokensDecodedSoFar) {
    Fixture f;
    const Decoding decoding(f.rules, *f.tokenizer);
    const std::vector<std::int32_t> prefix = {you};
    struct Case {
        int answersNo;  // before it gives up: asked before the first pass, then before each token
        std::vector<std::int32_t> tokens;
    };
    for (const auto& c : {Case{0, {}}, Case{1, {you, the}}, Case{2, {you, the, andWord}}}) {
        ScriptedModel model;
        model.says = {you, the, andWord, fullStop};
        int asked = 0;
        const auto decoded =
            decoding.decode(model, 5.0, {}, prefix, [&] { return ++asked > c.answersNo; });
        EXPECT_EQ(decoded.verdict, Verdict::abandoned) << c.answersNo;
        EXPECT_EQ(decoded.tokens, c.tokens) << c.answersNo;
        EXPECT_TRUE(decoded.text.empty());
        EXPECT_EQ(model.calls.size(), static_cast<std::size_t>(c.answersNo));
    }
    ScriptedModel model;
    model.says = {you, the, andWord, fullStop};
    EXPECT_EQ(decoding.decode(model, 5.0, {}, prefix, [] { return false; }).text, "you the and.");
}

TEST(WhisperDecoding, TheNoSpeechProbabilityAndAverageAreWhispers) {
    Fixture f;
    const Decoding decoding(f.rules, *f.tokenizer);
    ScriptedModel model;
    model.says = {the, andWord};
    model.confidence = 4;
    model.noSpeech = 8;
    const auto decoded = decoding.decode(model, 1.0, {});
    // Softmax over 308 logits, one of them raised.
    const double raised = std::exp(8.0) / (std::exp(8.0) + 307);
    EXPECT_NEAR(decoded.noSpeechProbability, raised, 1e-6);
    // Log-probabilities after suppression: each chosen token and the end of text have logit 4
    // against the runner-up's 3 and the zeros left of the 306 others once the 7 special tokens
    // and the one the config names are out (the first token: also the space and end of text).
    const auto chosenWith = [](double zeros) {
        return 4 - std::log(std::exp(4.0) + std::exp(3.0) + zeros);
    };
    const double chosen = (chosenWith(296) + 2 * chosenWith(298)) / 3;
    EXPECT_NEAR(decoded.averageLogProbability, chosen, 1e-5);
}

TEST(WhisperDecoding, CompressionRatioOfTextThatRepeats) {
    struct Case {
        std::string text;
        double low, high;
    };
    std::string loop;
    for (int i = 0; i < 20; ++i) loop += "I'm going to the store. ";
    const std::vector<Case> cases = {
        {"", 0, 0},
        {"Go forward ten meters.", 0.5, 1.2},
        {"He was a man of great wealth, and of a kind disposition.", 0.8, 1.5},
        {loop, 2.4, 100},
    };
    for (const auto& c : cases) {
        const double ratio = compressionRatio(c.text);
        EXPECT_GE(ratio, c.low) << c.text;
        EXPECT_LE(ratio, c.high) << c.text;
    }
}
