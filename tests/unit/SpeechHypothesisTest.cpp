// What the editor sees of a decoder hypothesis.
#include <gtest/gtest.h>

#include "platform/linux/speech/engines/pocketsphinx/Hypothesis.h"

using platform::linuxworld::pocketsphinx::cleanHypothesis;

// Marks in angle brackets, square brackets or plus signs vanish wherever they stand, and the words
// left are joined by single spaces with none at either end. A hypothesis of marks alone therefore
// becomes the empty string.
TEST(SpeechHypothesis, KeepsTheWordsAndDropsFillersMarksAndExtraSpace) {
    struct Case {
        const char* hypothesis;
        const char* text;
    };
    const Case cases[] = {
        {"", ""},
        {"go forward ten meters", "go forward ten meters"},
        {"<s> go forward </s>", "go forward"},
        {"go <sil> forward", "go forward"},
        {"[NOISE] go [BREATH] forward", "go forward"},
        {"++NOISE++ go ++UH++", "go"},
        {"<sil> [NOISE] </s>", ""},
        {"read(2) it(3) twice(12)", "read it twice"},
        {"  go \t forward\n", "go forward"},
        {"i'm don't o'clock", "i'm don't o'clock"},
        // Only a trailing "(digits)" after a word is a variant mark.
        {"(2) a(b) x(2)y", "(2) a(b) x(2)y"},
        {"<unk> word", "word"},
    };
    // The cases have no names, so a failure prints the raw hypothesis to tell which one broke.
    for (const auto& c : cases) EXPECT_EQ(cleanHypothesis(c.hypothesis), c.text) << c.hypothesis;
}
