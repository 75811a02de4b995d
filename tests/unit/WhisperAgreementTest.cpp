// Which words of growing decodes are agreed, on whisper-tiny's tokenizer
// (DICTATE_TEST_WHISPER_TINY).
#include <gtest/gtest.h>

#include "platform/linux/speech/engines/whisper/Agreement.h"
#include "tests/unit/WhisperTestModels.h"

using namespace platform::linuxworld::whisper;

TEST(WhisperAgreement, AgreesOnTheWholeWordsTwoDecodesInARowShare) {
    const auto folder = testModel("DICTATE_TEST_WHISPER_TINY");
    if (!folder) GTEST_SKIP() << "DICTATE_TEST_WHISPER_TINY names no model folder";
    std::string refusal;
    const auto tokenizer = Tokenizer::load(*folder, refusal);
    ASSERT_TRUE(tokenizer) << refusal;
    struct Case {
        std::vector<const char*> decodes;  // nullptr: a decode that gave no words
        const char* agreed;
    };
    const Case cases[] = {
        {{" Go"}, ""},
        // The last word of a decode may be cut short: it is whole once a word follows it.
        {{" Go forward 10", " Go forward 10 meters."}, " Go forward"},
        {{" Go forward 10", " Go forward 10 meters.", " Go forward 10 meters. Then"},
         " Go forward 10"},
        {{" Go forward 10 meters. Then", " Go forward 10 meters. Then I"},
         " Go forward 10 meters."},
        // A word begun alike but spelt on differently is not agreed.
        {{" Go for it", " Go forward"}, " Go"},
        {{" Go forward, then", " Go forward. Then"}, " Go"},
        {{" Go forward then", nullptr, " Go forward then"}, ""},
        // What was agreed stays when a later decode strays from it.
        {{" Go forward then", " Go forward then", " No"}, " Go forward"},
    };
    for (const auto& c : cases) {
        Agreement agreement;
        for (const char* text : c.decodes) {
            if (!text) {
                agreement.forgetLast();
                continue;
            }
            agreement.hear(tokenizer->encode(text), *tokenizer);
        }
        EXPECT_EQ(tokenizer->text(agreement.agreed()), c.agreed) << c.decodes.back();
        agreement.reset();
        EXPECT_TRUE(agreement.agreed().empty());
    }
}
