// The engine's words written as text: spoken punctuation, its spacing, capitals, the closing
// mark of a settled text, other languages, and a model's own punctuation table.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/linux/speech/formatting/TextFormat.h"

namespace fs = std::filesystem;
using namespace platform::linuxworld;

namespace {

const TextFormat english = textFormatFor("en-US", std::nullopt);

struct Case {
    const char* words;
    const char* partial;
    const char* settled;
};

TEST(SpeechTextFormat, EnglishWordsReadAsWrittenText) {
    const Case cases[] = {
        {"", "", ""},
        {"hello", "Hello", "Hello."},
        {"go forward ten meters", "Go forward ten meters", "Go forward ten meters."},
        // Sentence marks, and a capital after each.
        {"stop period go on", "Stop. Go on", "Stop. Go on."},
        {"it ended full stop", "It ended.", "It ended."},
        {"really question mark yes", "Really? Yes", "Really? Yes."},
        {"wow exclamation mark", "Wow!", "Wow!"},
        {"wow exclamation point", "Wow!", "Wow!"},
        {"wait ellipsis what", "Wait... what", "Wait... what."},
        {"and then dot dot dot", "And then...", "And then..."},
        // Pauses: right after the word, a space after them, no capital.
        {"first comma second colon third semicolon fourth", "First, second: third; fourth",
         "First, second: third; fourth."},
        {"one semi colon two", "One; two", "One; two."},
        // A pause or a joining mark at the end gives way to the full stop.
        {"and so comma", "And so,", "And so."},
        {"well hyphen", "Well-", "Well."},
        // Opening and closing marks; what a quote opens may go on a sentence, so no capital.
        {"see open parenthesis below close parenthesis now", "See (below) now", "See (below) now."},
        {"see open paren here close paren", "See (here)", "See (here)."},
        {"open bracket sic close bracket", "[Sic]", "[Sic]."},
        {"he said open quote hello close quote", "He said \"hello\"", "He said \"hello\"."},
        {"he said open quote stop period close quote", "He said \"stop.\"", "He said \"stop.\""},
        {"begin quote yes end quote", "\"Yes\"", "\"Yes\"."},
        {"quote me open quote no unquote", "Quote me \"no\"", "Quote me \"no\"."},
        // Joining marks.
        {"a well hyphen known name", "A well-known name", "A well-known name."},
        {"wait dash no", "Wait\u2014no", "Wait\u2014no."},
        {"yes em dash no", "Yes\u2014no", "Yes\u2014no."},
        {"and slash or", "And/or", "And/or."},
        // Line breaks: no spaces around them, a capital after them, the full stop before them.
        {"dear sir new line thanks", "Dear sir\nThanks", "Dear sir\nThanks."},
        {"one new paragraph two", "One\n\nTwo", "One\n\nTwo."},
        {"the end new paragraph", "The end\n\n", "The end.\n\n"},
        // "I" and its contractions, anywhere in the utterance; other words with "i" stay.
        {"i think i'm sure i've seen what i'll say and i'd go",
         "I think I'm sure I've seen what I'll say and I'd go",
         "I think I'm sure I've seen what I'll say and I'd go."},
        {"it is i", "It is I", "It is I."},
        {"is it in its igloo i's", "Is it in its igloo i's", "Is it in its igloo i's."},
        // Spoken punctuation alone: no words, so nothing is added.
        {"comma", ",", ","},
        {"new paragraph", "\n\n", "\n\n"},
        {"period", ".", "."},
        // Half a spoken mark is a word.
        {"a question", "A question", "A question."},
        {"open the door", "Open the door", "Open the door."},
        {"new york", "New york", "New york."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatText(c.words, english, false), c.partial) << c.words;
        EXPECT_EQ(formatText(c.words, english, true), c.settled) << c.words;
    }
}

TEST(SpeechTextFormat, APartialGrowsIntoItsSettledFormWithoutJumping) {
    const char* growing[] = {"i", "i think", "i think comma", "i think comma so",
                             "i think comma so question mark"};
    std::string shown;
    for (const auto* words : growing) {
        const auto text = formatText(words, english, false);
        EXPECT_TRUE(text.starts_with(shown)) << text;
        shown = text;
    }
    EXPECT_EQ(shown, "I think, so?");
    EXPECT_EQ(formatText("i think comma so question mark", english, true), shown);
    // Without a mark of the speaker's, settling adds only the full stop.
    EXPECT_EQ(formatText("i think so", english, true),
              formatText("i think so", english, false) + ".");
}

TEST(SpeechTextFormat, WhichLocalesAreEnglish) {
    for (const char* locale : {"en", "en-US", "en_GB", "EN-us", "En-AU"}) {
        const auto format = textFormatFor(locale, std::nullopt);
        EXPECT_TRUE(format.capitalizesEnglishI) << locale;
        EXPECT_EQ(formatText("i said comma", format, true), "I said.") << locale;
    }
    for (const char* locale : {"fr-FR", "it-IT", "eng", "e", "ene-US", ""}) {
        const auto format = textFormatFor(locale, std::nullopt);
        EXPECT_FALSE(format.capitalizesEnglishI) << locale;
        EXPECT_TRUE(format.punctuation.marks.empty()) << locale;
    }
}

TEST(SpeechTextFormat, OtherLanguagesGetCapitalsOnly) {
    const auto italian = textFormatFor("it-IT", std::nullopt);
    EXPECT_EQ(formatText("i ragazzi virgola comma", italian, true), "I ragazzi virgola comma");
    EXPECT_EQ(formatText("dove sono i libri", italian, true), "Dove sono i libri");
    const auto french = textFormatFor("fr-FR", std::nullopt);
    EXPECT_EQ(formatText("\xc3\xa9t\xc3\xa9 chaud", french, false), "\xc3\x89t\xc3\xa9 chaud");
    EXPECT_EQ(formatText("\xce\xbb\xcf\x8c\xce\xb3\xce\xbf\xcf\x82", french, false),
              "\xce\x9b\xcf\x8c\xce\xb3\xce\xbf\xcf\x82");
    // Capitals are added, never taken away.
    EXPECT_EQ(formatText("NASA dit", french, true), "NASA dit");
}

TEST(SpeechTextFormat, SpacesInTheEnginesWordsDoNotReachTheText) {
    EXPECT_EQ(formatText("  hello   comma  there ", english, true), "Hello, there.");
}

class SpeechPunctuationTable : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("dictate-punctuation-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path write(const std::string& text) {
        const auto path = folder_ / "punctuation.txt";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    fs::path folder_;
};

TEST_F(SpeechPunctuationTable, AModelsOwnTableWritesItsLanguage) {
    const auto path = write(
        "# Spoken punctuation for French\n"
        "sentence . point final\r\n"
        "sentence ? point d'interrogation\n"
        "\n"
        "pause , virgule\n"
        "open \xc2\xab ouvrez les guillemets\n"
        "close \xc2\xbb fermez les guillemets\n"
        "break \\n\\n nouveau paragraphe\n"
        "join \\\\ barre oblique inverse\n");
    const auto french = textFormatFor("fr-FR", path);
    EXPECT_FALSE(french.capitalizesEnglishI);
    EXPECT_EQ(formatText("oui virgule il a dit ouvrez les guillemets non fermez les guillemets",
                         french, true),
              "Oui, il a dit \xc2\xabnon\xc2\xbb.");
    EXPECT_EQ(formatText("vraiment point d'interrogation nouveau paragraphe a barre oblique "
                         "inverse b",
                         french, true),
              "Vraiment?\n\nA\\b.");
    // The model's table replaces the English one, also for English.
    const auto own = textFormatFor("en-GB", path);
    EXPECT_TRUE(own.capitalizesEnglishI);
    EXPECT_EQ(formatText("i said comma point final", own, true), "I said comma.");
}

TEST_F(SpeechPunctuationTable, LinesThatDoNotReadAsAMarkAreSkipped) {
    const auto table = parsePunctuationTable(
        "sentence .\n"                                 // no spoken form
        "exclaim ! bang\n"                             // unknown kind
        "pause \\t tab\n"                              // unknown escape
        "pause 12345678901234567 long\n"               // mark too long
        "pause , one two three four five six seven\n"  // spoken form too long
        "pause \xff\xfe broken\n"                      // not UTF-8
        "pause , bell\x07\n"                           // a control character
        "  # pause , commented\n"
        "pause ; one two three four five six\n"
        "\tclose\t)\tright\tparen\n");
    ASSERT_EQ(table.marks.size(), 2u);
    EXPECT_EQ(table.marks[0].mark, ";");
    EXPECT_EQ(table.marks[0].words.size(), 6u);
    EXPECT_EQ(table.marks[1].mark, ")");
    EXPECT_EQ(table.marks[1].kind, MarkKind::close);
    EXPECT_EQ(table.marks[1].words, (std::vector<std::string>{"right", "paren"}));
    EXPECT_FALSE(table.closingMark());

    std::string many;
    for (std::size_t i = 0; i < mostMarks + 10; ++i) many += "pause , w" + std::to_string(i) + "\n";
    EXPECT_EQ(parsePunctuationTable(many).marks.size(), mostMarks);
}

TEST_F(SpeechPunctuationTable, AnEmptyTableTurnsSpokenPunctuationOff) {
    const auto format = textFormatFor("en-US", write("# none\n"));
    EXPECT_EQ(formatText("i said comma", format, true), "I said comma");
}

TEST_F(SpeechPunctuationTable, OnlyASmallRegularFileIsRead) {
    EXPECT_FALSE(readPunctuationTable(folder_ / "missing.txt"));
    EXPECT_FALSE(readPunctuationTable(folder_));
    const auto fifo = folder_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(readPunctuationTable(fifo));
    EXPECT_FALSE(readPunctuationTable(write(std::string(longestTableFile + 1, '#'))));
    EXPECT_TRUE(readPunctuationTable(write(std::string(longestTableFile, '#'))));
    // An English model whose table cannot be read keeps the English one.
    EXPECT_EQ(formatText("yes comma", textFormatFor("en-US", fifo), true), "Yes.");
}

}  // namespace
