// The dictionary the decoder is handed: only the entries its language model can ever use.
#include <gtest/gtest.h>

#include "platform/linux/speech/engines/pocketsphinx/KnownWords.h"

using platform::linuxworld::pocketsphinx::knownWordEntries;

TEST(SpeechKnownWords, KeepsTheEntriesOfKnownWordsInTheirOrder) {
    struct Case {
        const char* what;
        const char* dictionary;
        // Compared byte for byte: a kept line retains its own letter case and any carriage return,
        // and ends in a line feed even if the dictionary's last line had none.
        const char* entries;
    };
    // "(paren" and "x(2)y" are listed whole, so their entries survive only if those parentheses
    // are taken as part of the word. "a(b)" is not listed: its entry is kept because the final
    // "(b)" is cut off and "a" is known. "zebra" is left out so that the cases have something to
    // drop.
    const std::vector<std::string_view> known = {"read", "go", "hello", "(paren", "a", "x(2)y"};
    const Case cases[] = {
        {"known words kept in order, others dropped", "zebra Z IY B R AH\ngo G OW\nread R IY D\n",
         "go G OW\nread R IY D\n"},
        {"an alternative pronunciation goes with its word",
         "read R IY D\nread(2) R EH D\nzebra Z IY B R AH\nzebra(2) Z EH B R AH\n",
         "read R IY D\nread(2) R EH D\n"},
        {"words compared without regard to case", "Hello HH AH L OW\nGO G OW\n",
         "Hello HH AH L OW\nGO G OW\n"},
        // As PocketSphinx reads them: only a final "(...)" after a word marks an alternative.
        {"parentheses that mark no alternative", "(paren P ER EH N\na(b) EY\nx(2)y EH K S\n",
         "(paren P ER EH N\na(b) EY\nx(2)y EH K S\n"},
        {"blank lines dropped, a last line without a line feed ended",
         "\n  \ngo G OW\n\t\nread R IY D", "go G OW\nread R IY D\n"},
        {"carriage returns kept with their lines", "go G OW\r\nzebra Z IY\r\n", "go G OW\r\n"},
        {"nothing known", "zebra Z IY B R AH\n", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(knownWordEntries(c.dictionary, known), c.entries) << c.what;
}
