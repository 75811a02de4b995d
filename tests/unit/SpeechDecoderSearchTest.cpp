// The decoder's two searches: the one a busy load starts with, and the other made when first
// asked for, from the language model the first one holds.
#include <gtest/gtest.h>

#include "platform/linux/speech/engines/pocketsphinx/Decoder.h"
#include "platform/linux/speech/engines/pocketsphinx/modelcheck/PackagedModel.h"
#include "tests/unit/TestAudio.h"

using namespace platform::linuxworld::pocketsphinx;

namespace {

// Decodes one recording several times with a single decoder and expects the same words whichever
// search is active. Each call here is a complete utterance, started, fed and ended, so the decoder
// is idle when the test switches searches. The outer loop repeats this with each search as the
// first.
std::string heard(Decoder& decoder, const std::vector<std::int16_t>& samples) {
    decoder.startUtterance();
    decoder.process(samples);
    return decoder.endUtterance();
}

}  // namespace

TEST(SpeechDecoderSearch, EitherSearchComesFirstAndTheOtherFollowsBetweenUtterances) {
    const auto samples = testaudio::goforward();
    ASSERT_FALSE(samples.empty());
    for (const bool quickFirst : {false, true}) {
        bool asked = false;
        // Load asks this callback which search to start with; the flag proves that it was called,
        // not just that the default happened to match.
        auto decoder = Decoder::load(embeddedEnglishModel(), ModelFileAccess::mapped, {}, [&] {
            asked = true;
            return quickFirst;
        });
        ASSERT_TRUE(decoder);
        EXPECT_TRUE(asked);
        EXPECT_EQ(decoder->searchesQuickly(), quickFirst);
        EXPECT_EQ(heard(*decoder, samples), "go forward ten meters") << quickFirst;

        decoder->searchQuickly(!quickFirst);
        EXPECT_EQ(heard(*decoder, samples), "go forward ten meters") << quickFirst;
        EXPECT_EQ(decoder->searchesQuickly(), !quickFirst);
        // Going back returns to the search made at load, which must still work after the other one
        // has run.
        decoder->searchQuickly(quickFirst);
        EXPECT_EQ(heard(*decoder, samples), "go forward ten meters") << quickFirst;
        EXPECT_EQ(decoder->searchesQuickly(), quickFirst);
    }
}
