// The engine's words written as text: spoken punctuation, its spacing, capitals, the closing
// mark of a settled text, English numbers, other languages, and a model's own punctuation table.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>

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
        {"go forward ten meters", "Go forward 10 meters", "Go forward 10 meters."},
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
        {"one semi colon two", "One;", "One; two."},  // "two hundred" may follow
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
        {"one new paragraph two", "One\n\n", "One\n\nTwo."},
        {"the end new paragraph", "The end\n\n", "The end.\n\n"},
        // An opening mark at the end belongs to what comes next: the sentence ends before it.
        {"hello open quote", "Hello \"", "Hello. \""},
        {"hello open paren", "Hello (", "Hello. ("},
        {"the end new paragraph open quote", "The end\n\n\"", "The end.\n\n\""},
        // A pause before closing marks gives way to the full stop, which stays inside them.
        {"hello comma close quote", "Hello,\"", "Hello.\""},
        {"see open paren this hyphen close paren", "See (this-)", "See (this.)"},
        // After a mark that ended the sentence already, a pause or join at the end just goes.
        {"really question mark comma", "Really?,", "Really?"},
        {"and then dot dot dot comma", "And then...,", "And then..."},
        {"stop period hyphen", "Stop.-", "Stop."},
        {"at three thirty p.m. comma", "At 3:30 p.m.,", "At 3:30 p.m."},
        {"he said open quote stop period close quote comma", "He said \"stop.\",",
         "He said \"stop.\""},
        {"open quote why question mark comma close quote", "\"Why?,\"", "\"Why?\""},
        // "I" and its contractions, anywhere in the utterance; other words with "i" stay.
        {"i think i'm sure i've seen what i'll say and i'd go",
         "I think I'm sure I've seen what I'll say and I'd go",
         "I think I'm sure I've seen what I'll say and I'd go."},
        {"it is i", "It is I", "It is I."},
        {"is it in its igloo i's", "Is it in its igloo i's", "Is it in its igloo i's."},
        // A capital after leading apostrophes; a word of marks alone stays as it is.
        {"'cause i said so", "'Cause I said so", "'Cause I said so."},
        {"period 'cause", ". 'Cause", ". 'Cause."},
        {"' yes", "' yes", "' yes."},
        // Spoken punctuation alone: no words, so nothing is added.
        {"comma", ",", ","},
        {"new paragraph", "\n\n", "\n\n"},
        {"period", ".", "."},
        // Half a spoken mark is a word; a growing text waits for the word that decides it.
        {"a question", "A", "A question."},
        {"open the door", "Open the door", "Open the door."},
        {"new york", "New york", "New york."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatText(c.words, english, false), c.partial) << c.words;
        EXPECT_EQ(formatText(c.words, english, true), c.settled) << c.words;
    }
}

// Settled texts, each with the reason a writer writes it so.
struct Written {
    const char* words;
    const char* settled;
    const char* why;
};

TEST(SpeechTextFormat, EnglishNumbersAsAWriterWritesThem) {
    const Written cases[] = {
        // Cardinals.
        {"go forward ten meters", "Go forward 10 meters.", "10 and above: digits"},
        {"line forty two", "Line 42.", "a compound without its hyphen"},
        {"twenty five", "25.", "tens and a unit"},
        {"one hundred and five", "105.", "\"and\" inside a number"},
        {"a hundred people", "100 people.", "\"a\" before a scale is one"},
        {"a thousand and one nights", "1001 nights.", "no separator below 10,000"},
        {"two thousand five hundred", "2500.", "no separator below 10,000"},
        {"twenty five thousand", "25,000.", "separators from 10,000 on"},
        {"two million three hundred thousand and five", "2,300,005.", "falling scales"},
        {"nine hundred ninety nine billion", "999,000,000,000.", "the billions"},
        {"one thousand two thousand", "1000 2000.", "a scale cannot rise"},
        {"two hundred and three hundred", "200 and 300.", "a new hundreds starts a new number"},
        {"hundred", "Hundred.", "a scale alone is a word"},
        {"a couple hundred", "A couple hundred.", "\"a couple\" is no number"},
        // Ordinals.
        {"the twenty first century", "The 21st century.", "ordinal from 10 on"},
        {"the one hundred and third time", "The 103rd time.", "suffix of the last digit"},
        {"the eleventh and the twelfth", "The 11th and the 12th.", "11 to 13 take th"},
        {"the third time", "The third time.", "first to ninth stay words"},
        {"one second", "One second.", "a small count of time stays words"},
        // Decimals, percent, sign.
        {"three point five", "3.5.", "a decimal is digits"},
        {"version two point one", "Version 2.1.", "a decimal is digits"},
        {"pi is three point one four", "Pi is 3.14.", "single digits after the point"},
        {"two point oh", "2.0.", "oh is zero after the point"},
        {"twenty five percent", "25%.", "percent"},
        {"five percent", "5%.", "percent is a unit"},
        {"three point five per cent", "3.5%.", "per cent in two words"},
        {"minus five degrees", "-5 degrees.", "a sign makes digits"},
        // Sums of money.
        {"it costs twenty five dollars", "It costs $25.", "a sum from 10 on"},
        {"ten dollars and five cents", "$10.05.", "dollars and cents"},
        {"one hundred dollar bill", "$100 bill.", "a sum from 10 on"},
        {"five dollars", "Five dollars.", "below 10, words"},
        {"fifty cents", "50 cents.", "cents are counted"},
        {"three fifty dollars", "Three fifty dollars.", "two numbers: $3.50 or $350, not guessed"},
        {"nineteen ninety dollars", "Nineteen ninety dollars.", "a sum is no year"},
        {"negative twelve", "-12.", "negative is a sign"},
        {"minus one two three", "-123.", "a sign before a digit string"},
        {"ten minus five", "10 minus five.", "minus after a number is the word"},
        {"minus", "Minus.", "a sign without a number is a word"},
        // Years said in pairs, digit strings.
        {"in nineteen ninety nine", "In 1999.", "a year in pairs"},
        {"twenty twenty six", "2026.", "a year in pairs"},
        {"nineteen oh five", "1905.", "oh and a digit end a year"},
        {"nineteen ninety nine oh well", "1999 oh well.", "oh after a year is a word"},
        {"fourteen ninety two", "1492.", "a year in pairs"},
        {"nineteen hundred", "1900.", "a century is a cardinal"},
        {"nineteen ninety meters", "Nineteen ninety meters.", "a unit makes it no year"},
        {"one two three", "123.", "single digits in a row"},
        {"one two three four", "1234.", "single digits in a row"},
        {"error four oh four", "Error 404.", "oh between digits is zero"},
        {"two oh", "Two oh.", "oh must stand between digits"},
        {"one two hundred", "One 200.", "the last digit goes with the scale"},
        {"nine one one", "911.", "three digits are a digit string"},
        // Decades and numbers said as one expression.
        {"in the nineteen nineties", "In the 1990s.", "a decade in pairs"},
        {"the nineteen hundreds", "The 1900s.", "a century's decade"},
        {"the twenty twenties", "The 2020s.", "a decade in pairs"},
        {"the eighties", "The eighties.", "a decade without its century stays words"},
        {"the nineteen nineties percent", "The 1990s percent.", "a decade takes no unit"},
        {"in her twenties", "In her twenties.", "an age is no decade"},
        {"open twenty four seven", "Open 24/7.", "an expression written so"},
        {"a fifty fifty chance", "A 50-50 chance.", "an expression written so"},
        // Times of day where a word says so; the hour and its minutes as one time.
        {"at three thirty", "At 3:30.", "a time after \"at\""},
        {"at eleven thirty", "At 11:30.", "a time after \"at\""},
        {"it is two fifteen", "It is 2:15.", "a time after \"it is\""},
        {"it's twelve forty five", "It's 12:45.", "a time after \"it's\""},
        {"by one fifty", "By 1:50.", "a time after \"by\""},
        {"wait until ten twenty", "Wait until 10:20.", "a time after \"until\""},
        {"at seven oh five", "At 7:05.", "oh and a digit are minutes"},
        {"three thirty p.m.", "3:30 p.m.", "a time before \"p.m.\"; its point ends the sentence"},
        {"ten a.m. sharp", "10 a.m. sharp.", "an hour before \"a.m.\""},
        {"see you at three o'clock", "See you at 3 o'clock.", "an hour before \"o'clock\""},
        {"eleven o clock", "11 o'clock.", "\"o'clock\" as an engine may spell it"},
        {"ten thirty p m", "10:30 p.m.", "\"p.m.\" as an engine may spell it"},
        {"at one a m", "At 1 a.m.", "\"a.m.\" as an engine may spell it"},
        {"at three o one", "At 3:01.", "o and a digit are minutes"},
        {"at nineteen thirty", "At 1930.", "no hour after twelve: a year"},
        {"at three thirty meters", "At three thirty meters.", "a unit makes it no time"},
        {"at three thirty five hundred", "At three 3500.", "a scale makes it no time"},
        // Two numbers said one after the other stay two numbers, as said.
        {"eleven thirty", "Eleven thirty.", "no word says it is a time"},
        {"two fifteen year olds", "Two fifteen year olds.", "no word says it is a time"},
        {"look at two fifteen year olds", "Look at two fifteen year olds.", "an age, no time"},
        {"one fifty", "One fifty.", "a price, a time or a count: not guessed"},
        {"i have two one dollar bills", "I have two one dollar bills.", "two numbers"},
        {"it was one two punch", "It was one two punch.", "two numbers"},
        {"ten five", "Ten five.", "two numbers"},
        {"one twentieth", "One twentieth.", "a fraction as said"},
        {"the first twenty pages", "The first 20 pages.", "an ordinal before a count"},
        // What a writer keeps as words, and the ambiguous.
        {"one of them", "One of them.", "a pronoun: below 10, words"},
        {"no one came", "No one came.", "a pronoun"},
        {"see you at one", "See you at one.", "a time: below 10, words"},
        {"two to three", "Two to three.", "below 10, words"},
        {"two to three meters", "2 to 3 meters.", "a range with a unit: digits at both ends"},
        {"table for two", "Table for two.", "below 10, words"},
        {"ten to ten", "10 to 10.", "10 and above: digits; no clock time guessed"},
        {"five meters", "5 meters.", "a unit makes digits"},
        {"line five", "Line 5.", "a label makes digits"},
        {"take exit four to room nine", "Take exit 4 to room 9.", "a label makes digits"},
        {"room for two", "Room for two.", "a label only right before the number"},
        {"zero", "Zero.", "below 10, words"},
        {"zero degrees", "0 degrees.", "a unit makes digits"},
        {"oh one of them", "Oh one of them.", "oh is a word outside digits"},
        // What an engine already wrote with digits stays; a number said next to it stays words.
        {"go 10 meters", "Go 10 meters.", "the engine's digits"},
        {"at 3:30 p.m.", "At 3:30 p.m.", "the engine's time"},
        {"the 1990s", "The 1990s.", "the engine's decade"},
        {"$5 or 25% of 2,000", "$5 or 25% of 2,000.", "the engine's marks"},
        {"3 thirty", "3 thirty.", "a number said next to digits"},
        {"twenty 5", "Twenty 5.", "a number said next to digits"},
        // Numbers among marks.
        {"ten comma twenty comma thirty", "10, 20, 30.", "marks end numbers"},
        {"open paren twenty close paren", "(20).", "marks end numbers"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatText(c.words, english, true), c.settled) << c.words << ": " << c.why;
    }
}

TEST(SpeechTextFormat, ARunOfScaleWordsStaysWords) {
    std::string words = "one";
    for (int i = 0; i < 1000; ++i) words += " hundred";
    const auto text = formatText(words, english, true);
    EXPECT_TRUE(text.starts_with("100 hundred hundred")) << text.substr(0, 40);
    EXPECT_EQ(text.size(),
              std::string_view("100.").size() + 999 * std::string_view(" hundred").size());
}

// Whether `later` shows all of `earlier` and more after it, none of its words grown ("Move 2"
// is no start of "Move 205").
bool extendsByWords(const std::string& earlier, const std::string& later) {
    const auto isWordCharacter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)); };
    return later.starts_with(earlier) &&
           (earlier.empty() || later.size() == earlier.size() ||
            !(isWordCharacter(earlier.back()) && isWordCharacter(later[earlier.size()])));
}

TEST(SpeechTextFormat, AGrowingTextShowsOnlyWhatNoNextWordCouldChange) {
    // The words grow one at a time; `partial` is what the growing text shows of all of them.
    const Case cases[] = {
        {"move two hundred and five", "Move", "Move 205."},
        {"in nineteen eighty four", "In", "In 1984."},
        {"in nineteen eighty four we left", "In 1984 we left", "In 1984 we left."},
        {"go forward ten meters", "Go forward 10 meters", "Go forward 10 meters."},
        {"two to three meters", "2 to 3 meters", "2 to 3 meters."},
        {"at three thirty p.m. sharp", "At 3:30 p.m. sharp", "At 3:30 p.m. sharp."},
        {"the nineteen nineties", "The 1990s", "The 1990s."},
        {"one two three four", "", "1234."},
        {"i have two one dollar bills", "I have two one dollar bills",
         "I have two one dollar bills."},
        {"minus five degrees", "-5 degrees", "-5 degrees."},
        {"pi is three point one four", "Pi is", "Pi is 3.14."},
        {"twenty five percent off", "25% off", "25% off."},
        {"a hundred people", "100 people", "100 people."},
        {"twenty four seven", "", "24/7."},
        {"the twenty first", "The 21st", "The 21st."},
        {"is that a question mark", "Is that a?", "Is that a?"},
        {"and then dot dot dot", "And then...", "And then..."},
        {"go 10 meters", "Go 10 meters", "Go 10 meters."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        std::string words;
        std::string shown;
        std::istringstream said(c.words);
        for (std::string word; said >> word;) {
            words += (words.empty() ? "" : " ") + word;
            const auto text = formatText(words, english, false);
            EXPECT_TRUE(extendsByWords(shown, text)) << shown << " -> " << text;
            shown = text;
        }
        EXPECT_EQ(shown, c.partial);
        EXPECT_EQ(formatText(words, english, true), c.settled);
        EXPECT_TRUE(extendsByWords(shown, c.settled));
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
    // A digraph starts a word in title case ("ǅ"), not as two capitals ("Ǆ").
    EXPECT_EQ(formatText("\xc7\x86"
                         "ep",
                         french, false),
              "\xc7\x85"
              "ep");
    EXPECT_EQ(formatText("\xc7\x84"
                         "EP",
                         french, false),
              "\xc7\x84"
              "EP");
    // Capitals are added, never taken away.
    EXPECT_EQ(formatText("NASA dit", french, true), "NASA dit");
}

TEST(SpeechTextFormat, SpacesInTheEnginesWordsDoNotReachTheText) {
    EXPECT_EQ(formatText("  hello   comma  there ", english, true), "Hello, there.");
}

TEST(SpeechTextFormat, AnEnginesOwnMarksAreNotDoubled) {
    // An engine that writes its own punctuation (Whisper) ends its sentences itself.
    const Case cases[] = {
        {"Go forward 10 meters.", "Go forward 10 meters.", "Go forward 10 meters."},
        {"Is it? Yes!", "Is it? Yes!", "Is it? Yes!"},
        {"He said \"stop.\"", "He said \"stop.\"", "He said \"stop.\""},
        {"And then\u2026", "And then\u2026", "And then\u2026"},
        {"\u4F60\u597D\u3002", "\u4F60\u597D\u3002", "\u4F60\u597D\u3002"},
        {"And Mr. John Dashwood", "And Mr. John Dashwood", "And Mr. John Dashwood."},
        {"Hello, world", "Hello, world", "Hello, world."},
        {"(see above)", "(see above)", "(see above)."},
        // A settled text that stops at the engine's own comma or colon ends there instead.
        {"To be ill-disposed,", "To be ill-disposed,", "To be ill-disposed."},
        {"Note:", "Note:", "Note."},
        // Inside the engine's closing marks too; where a mark before the pause ended the
        // sentence already (an abbreviation's point), the pause just goes.
        {"He said \"stop,\"", "He said \"stop,\"", "He said \"stop.\""},
        {"Pens, ink, etc.,", "Pens, ink, etc.,", "Pens, ink, etc."},
        {"Some tools, e.g.,", "Some tools, e.g.,", "Some tools, e.g."},
        {"Really?,", "Really?,", "Really?"},
        {"And then...,", "And then...,", "And then..."},
        {"And then\u2026,", "And then\u2026,", "And then\u2026"},
        {"He said \"stop!\",", "He said \"stop!\",", "He said \"stop!\""},
        {"(and so on, etc.,)", "(and so on, etc.,)", "(and so on, etc.)"},
        // A pause the engine wrote apart from its word.
        {"Hello ,", "Hello ,", "Hello."},
        {"Really? ,", "Really? ,", "Really?"},
        // The engine's spoken pause after its own abbreviation.
        {"Pens, ink, etc. Comma.", "Pens, ink, etc.,", "Pens, ink, etc."},
        // Spoken marks as such an engine writes them: the spoken mark replaces its own.
        {"Hello, world period.", "Hello, world.", "Hello, world."},
        {"Dear John, new line. Thanks comma.", "Dear John,\nThanks,", "Dear John,\nThanks."},
        {"New line. Go forward 10 meters.", "\nGo forward 10 meters.", "\nGo forward 10 meters."},
        {"Is it Question Mark?", "Is it?", "Is it?"},
        // Not a spoken mark: a mark inside the word, or before its last word.
        {"The period's end.", "The period's end.", "The period's end."},
        {"New. Line.", "New. Line.", "New. Line."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatText(c.words, english, false), c.partial) << c.words;
        EXPECT_EQ(formatText(c.words, english, true), c.settled) << c.words;
    }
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

TEST_F(SpeechPunctuationTable, AByteOrderMarkDoesNotCostTheFirstLine) {
    const auto format = textFormatFor("fr-FR", write("\xef\xbb\xbfsentence . point final\n"
                                                     "pause , virgule\n"));
    ASSERT_EQ(format.punctuation.marks.size(), 2u);
    EXPECT_EQ(formatText("oui virgule non", format, true), "Oui, non.");
    // Only at the start: elsewhere it is part of a line's text, here an unknown kind.
    EXPECT_EQ(parsePunctuationTable("pause , a\n\xef\xbb\xbfpause ; b\n").marks.size(), 1u);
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
