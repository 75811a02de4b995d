// The whole words of a decode given up before its end, as a stop settles them: never the start of
// the text said over again, however little of it was decoded, and the last word once it is whole.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/linux/speech/engines/whisper/BegunWords.h"
#include "tests/unit/WhisperFixtureTokenizer.h"

using namespace platform::linuxworld::whisper;

// The fixture's vocabulary has a token for each of the words below.
TEST(WhisperBegunWords, AStartOverRepeatsTheTextFromASentenceEnd) {
    const auto tokenizer = fixtureTokenizer();
    ASSERT_TRUE(tokenizer);
    struct Case {
        std::size_t forced;
        const char* decoded;
        std::optional<std::size_t> at;
    };
    const Case cases[] = {
        {0, " you and I. you", 4},
        // Said three times over, as a loop.
        {0, " you and I. you and I. you and I. you", 4},
        {0, " you and I. you and the", std::nullopt},
        {0, " the the the the the the", std::nullopt},
        {0, " you and I in the", std::nullopt},
        // Agreed words were heard, a phrase said twice among them.
        {8, " you and I. you and I. you", 8},
        {9, " you and I. you and I. you", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(startsOverAt(tokenizer->encode(c.decoded), c.forced, *tokenizer), c.at)
            << c.decoded;
    }
}

TEST(WhisperBegunWords, StopBeforeTheTextStartsOverOrAtTheLastWord) {
    const auto tokenizer = fixtureTokenizer();
    ASSERT_TRUE(tokenizer);
    struct Case {
        const char* forced;  // the agreed words forced first
        const char* decoded;
        const char* whole;
        // Where the decode heard the utterance to its end, when that differs.
        const char* wholeHeard = nullptr;
    };
    const Case cases[] = {
        {"", "", ""},
        {"", " you", ""},
        // The last word may be cut short, unless it ends a sentence of the whole utterance.
        {"", " you and I in th", " you and I in"},
        {" you and", " you and I in the.", " you and I in", " you and I in the."},
        {"", " you and I in the?", " you and I in", " you and I in the?"},
        {"", " you and I,", " you and"},
        // Once the audio has ended the model starts its text over: one token of that or a few.
        {"", " you and I in the. you", " you and I in the."},
        {"", " you and I in the. you and", " you and I in the."},
        {" you and I in the.", " you and I in the. you and", " you and I in the."},
        {"", " you and I in the. you and I in", " you and I in the."},
        {"", " you and I in the. you and I in the.", " you and I in the."},
        {"", " you and I in the? you and", " you and I in the?"},
        // A sentence that begins as the first did is speech.
        {"", " you and I. you in the", " you and I. you in"},
        {"", " you and I. you and the of", " you and I. you and the"},
        // Without a sentence end the words go on.
        {"", " you and you and", " you and you"},
        // What two decodes agreed on was heard, a phrase said twice among it.
        {" you and. you and", " you and. you and", " you and. you and"},
        {" you and I in the. you and I in the.", " you and I in the. you and I in the. of",
         " you and I in the. you and I in the."},
        {" you and I in the. you and I in the.", " you and I in the. you and I in the. you and",
         " you and I in the. you and I in the."},
    };
    for (const auto& c : cases) {
        const auto forced = tokenizer->encode(c.forced);
        const auto tokens = tokenizer->encode(c.decoded);
        ASSERT_TRUE(std::equal(forced.begin(), forced.end(), tokens.begin())) << c.decoded;
        for (const auto heard : {Heard::soFar, Heard::whole}) {
            const auto whole = begunWords(tokens, forced.size(), *tokenizer, heard);
            ASSERT_LE(whole, tokens.size()) << c.decoded;
            EXPECT_EQ(tokenizer->text(std::span(tokens).subspan(0, whole)),
                      heard == Heard::whole && c.wholeHeard ? c.wholeHeard : c.whole)
                << "forced \"" << c.forced << "\", decoded \"" << c.decoded << "\", "
                << (heard == Heard::whole ? "heard whole" : "heard so far");
        }
    }
}
