// The encoder's and the text decoder's contracts, on a small model written by the test: input
// bounds, the key/value cache, and a weights file that shrinks under a session.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "platform/linux/speech/engines/whisper/TextDecoder.h"
#include "platform/linux/speech/engines/whisper/WhisperModel.h"
#include "tests/unit/WhisperModelFiles.h"

using namespace platform::linuxworld::whisper;
using namespace whisper_files;

namespace {

// Checks a model with four mel bins, width 8 and a vocabulary of 20 that is written to a temporary
// folder and loaded anew for each test. Mel values go through encode into an AudioContext, and a
// TextDecoder must be started on that context before it takes tokens and gives logits. The tests
// compare different routes to the same numbers, and check that a refused call leaves the decoder's
// text as it was. The last one empties the weights file while model and decoder are alive.
class WhisperSmallModel : public ::testing::Test {
  protected:
    void SetUp() override {
        writeModel(folder_.path(), configJson(smallConfig()),
                   safetensorsBytes(whisperTensors(smallConfig())));
        std::string refusal;
        model_ = WhisperModel::load(folder_.path(), refusal);
        ASSERT_TRUE(model_) << refusal;
    }

    // The generator is seeded anew in each call, so equal frame counts give equal values. Tests
    // rely on this when they compare an encode of mel(10) with encoded(10).
    std::vector<float> mel(int frames) const {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> value(-1.0f, 1.5f);
        std::vector<float> out(static_cast<std::size_t>(frames) * smallConfig().melBins);
        for (auto& v : out) v = value(random);
        return out;
    }

    // EXPECT_TRUE, because the ASSERT macros return without a value and so cannot be used in a
    // function that returns one. After a failure the caller still gets the context.
    AudioContext encoded(int frames) {
        AudioContext context;
        EXPECT_TRUE(model_->encode(mel(frames), frames, context));
        return context;
    }

    // Declared before model_ and so destroyed after it: the folder outlives the model that was
    // loaded from it.
    TemporaryFolder folder_;
    std::unique_ptr<WhisperModel> model_;
};

// The sizes are asserted first, since the loop indexes b by a's size. A failed ASSERT leaves only
// this helper; the calling test goes on.
void expectNear(std::span<const float> a, std::span<const float> b, const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_NEAR(a[i], b[i], 1e-4f) << what << " at " << i;
    }
}

}  // namespace

TEST_F(WhisperSmallModel, EncodesEvenFramesUpToTheWindowIntoHalfAsManyPositions) {
    const int window = 2 * smallConfig().audioPositions;
    for (const int frames : {2, 6, window}) {
        const auto context = encoded(frames);
        EXPECT_EQ(context.positions, frames / 2);
        EXPECT_EQ(context.width, smallConfig().width);
        ASSERT_EQ(context.states.size(), static_cast<std::size_t>(frames / 2 * 8));
        for (float state : context.states) ASSERT_TRUE(std::isfinite(state));
    }
    // In order: nothing at all, an odd count of the right size, an even count just past the
    // window, one value short of 4 * 4 = 16, and a negative count. All but the fourth have sizes
    // that fit their counts or hold no values, so it is the count that must be refused.
    const struct {
        int frames;
        std::size_t melSize;
    } refused[] = {
        {0, 0}, {3, 12}, {window + 2, static_cast<std::size_t>(window + 2) * 4}, {4, 15}, {-2, 0}};
    for (const auto& c : refused) {
        AudioContext context;
        EXPECT_FALSE(model_->encode(std::vector<float>(c.melSize, 0.5f), c.frames, context))
            << c.frames << " frames, " << c.melSize << " values";
    }
}

TEST_F(WhisperSmallModel, AnEncodeGivesUpWithinItsLayersWhenAsked) {
    // Asked before each layer's attention and before its feed-forward part.
    const auto asks = 2 * static_cast<int>(smallConfig().encoderLayers);
    for (const int answersNo : {0, 1, asks - 1}) {
        int asked = 0;
        AudioContext context;
        // The callback answers true to stop. With answersNo = 1 the first question gets 1 > 1, no,
        // and the second 2 > 1, yes; a count of exactly 2 shows that nothing was asked after the
        // yes.
        EXPECT_FALSE(model_->encode(mel(10), 10, context, [&] { return ++asked > answersNo; }));
        EXPECT_EQ(asked, answersNo + 1);
    }
    int asked = 0;
    AudioContext context;
    EXPECT_TRUE(model_->encode(mel(10), 10, context, [&] { return ++asked > asks; }));
    EXPECT_EQ(asked, asks);
    // Exact equality: being asked must not change the states. The encodes given up above must not
    // count as a lost model either, hence the check of gone().
    EXPECT_EQ(context.states, encoded(10).states);
    EXPECT_FALSE(model_->gone());
}

TEST_F(WhisperSmallModel, FeedingTokensTogetherOrOneByOneGivesTheSameLogits) {
    const auto context = encoded(10);
    // Holds the lowest and the highest id, 0 and 19, and one token twice in a row, so that equal
    // tokens at different positions are compared too.
    const std::vector<std::int32_t> tokens = {3, 17, 0, 19, 5, 5};
    const std::size_t vocabulary = smallConfig().vocabularySize;
    TextDecoder together(*model_);
    ASSERT_TRUE(together.start(context));
    std::vector<float> all;
    ASSERT_TRUE(together.feed(tokens, 0, all));
    EXPECT_EQ(all.size(), tokens.size() * vocabulary);
    EXPECT_EQ(together.length(), tokens.size());

    TextDecoder single(*model_);
    ASSERT_TRUE(single.start(context));
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        std::vector<float> one;
        ASSERT_TRUE(single.feed(std::span(tokens).subspan(i, 1), 0, one));
        expectNear(one, std::span(all).subspan(i * vocabulary, vocabulary), "one by one");
    }

    // Only the rows asked for, and a cache cut back to a prefix goes on as if never fed further.
    std::vector<float> tail;
    ASSERT_TRUE(together.start(context));
    // The second argument is the first row wanted, counted within the tokens of this call. From 4,
    // six tokens give two rows, which are the floats of `all` from 4 * 20 = 80 on.
    ASSERT_TRUE(together.feed(tokens, 4, tail));
    expectNear(tail, std::span(all).subspan(4 * vocabulary), "the rows from 4");
    together.truncate(2);
    EXPECT_EQ(together.length(), 2u);
    // Two tokens are kept and four fed. Row 1 of these four is token 3 of the text, so three rows
    // come back, matched with `all` from 60 on.
    ASSERT_TRUE(together.feed(std::span(tokens).subspan(2), 1, tail));
    expectNear(tail, std::span(all).subspan(3 * vocabulary), "after the cut");
    together.truncate(100);
    EXPECT_EQ(together.length(), tokens.size());

    // A fresh start forgets the text: the first token's logits again.
    ASSERT_TRUE(together.start(context));
    ASSERT_TRUE(together.feed(std::span(tokens).first(1), 0, tail));
    expectNear(tail, std::span(all).first(vocabulary), "after a fresh start");
    // Starts with a value in it, so that the check sees the feed empty the vector. A first row
    // equal to the number of tokens is allowed and asks for no logits.
    std::vector<float> none{1.0f};
    ASSERT_TRUE(together.feed(std::span(tokens).first(1), 1, none));
    EXPECT_TRUE(none.empty());
}

TEST_F(WhisperSmallModel, RefusesTokensItCannotTakeAndKeepsTheText) {
    const auto context = encoded(8);
    TextDecoder decoder(*model_);
    std::vector<float> logits;
    const std::vector<std::int32_t> two = {1, 2};
    EXPECT_FALSE(decoder.feed(two, 0, logits)) << "before start";
    AudioContext narrow = context;
    narrow.width = 4;
    EXPECT_FALSE(decoder.start(narrow));
    AudioContext cut = context;
    cut.states.pop_back();
    EXPECT_FALSE(decoder.start(cut));
    ASSERT_TRUE(decoder.start(context));
    ASSERT_TRUE(decoder.feed(two, 0, logits));
    EXPECT_EQ(decoder.capacity(), static_cast<std::size_t>(smallConfig().textPositions));
    // Two tokens are held and the capacity is 8, so seven more are one too many. In {3,
    // 2147483647} the first token is valid; the unchanged length shows that it was not taken in by
    // itself.
    const std::vector<std::vector<std::int32_t>> refused = {
        {-1}, {20}, {3, 2147483647}, std::vector<std::int32_t>(7, 1)};
    for (const auto& tokens : refused) {
        EXPECT_FALSE(decoder.feed(tokens, 0, logits)) << tokens.size() << " tokens";
        EXPECT_EQ(decoder.length(), 2u);
    }
    EXPECT_FALSE(decoder.feed(two, 3, logits)) << "logits from past the end";
    // Six tokens fill the text to exactly 8, which works only if the refused feeds left nothing
    // behind. The next single token must then fail.
    ASSERT_TRUE(decoder.feed(std::vector<std::int32_t>(6, 1), 5, logits));
    EXPECT_EQ(decoder.length(), decoder.capacity());
    EXPECT_FALSE(decoder.feed(std::vector<std::int32_t>{1}, 0, logits));
}

TEST_F(WhisperSmallModel, AWeightsFileCutShortUnderTheModelFailsItsCallsAndNeverCrashes) {
    const auto context = encoded(12);
    TextDecoder decoder(*model_);
    ASSERT_TRUE(decoder.start(context));
    // Truncates the file in place, so a handle or mapping that the model has of it sees the cut;
    // deleting or replacing the file would leave the old contents reachable. The context and the
    // decoder's start come before it because they need the weights.
    std::filesystem::resize_file(folder_.path() / "model.safetensors", 0);
    AudioContext again;
    EXPECT_FALSE(model_->encode(mel(12), 12, again));
    EXPECT_TRUE(model_->gone());
    std::vector<float> logits;
    EXPECT_FALSE(decoder.feed(std::vector<std::int32_t>{1, 2}, 0, logits));
    EXPECT_FALSE(decoder.start(context));
}
