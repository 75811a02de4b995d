// Which words the growing text shows: replays of what PocketSphinx guessed on recorded speech,
// and the flips that matter.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/linux/speech/SteadyWords.h"

using namespace platform::linuxworld;

namespace {

// The worker asks after every capture fragment of 20 ms.
constexpr double fragmentSeconds = 0.02;

// "the/0.33 mr/0.63": words, each with where it ends.
std::vector<HeardWord> guess(const std::string& line) {
    // Each token needs a slash and a number after it, or std::stod throws and the test fails.
    // "the/0.33 mr/0.63" gives "the" ending at 0.33 s and "mr" ending at 0.63 s.
    std::vector<HeardWord> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word) {
        // The last slash splits the token, so a spelling may itself hold a slash.
        const auto slash = word.rfind('/');
        words.push_back({word.substr(0, slash), std::stod(word.substr(slash + 1))});
    }
    return words;
}

// The ends are parsed and then dropped, so a caller that wants only words still writes a filler
// such as "go/0".
std::vector<std::string> spellings(const std::string& line) {
    std::vector<std::string> words;
    for (auto& word : guess(line)) words.push_back(word.spelling);
    return words;
}

struct Utterance {
    // Each guess is paired with the second from which it holds; it lasts until the next one's
    // moment, the last one until `heard`.
    std::vector<std::pair<double, std::vector<HeardWord>>> guesses;  // as they changed
    double heard = 0;
    std::vector<std::string> settled;
};

// An "utterance" line has to come before the lines that belong to it, since they all write to the
// last utterance. A file that cannot be opened gives an empty list, which the count asserted in
// the test catches.
std::vector<Utterance> recorded() {
    std::ifstream file(std::string(DICTATE_UNIT_FIXTURES) + "/hypotheses.txt");
    std::vector<Utterance> utterances;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#' || line.starts_with("clip ")) continue;
        std::istringstream in(line);
        std::string first;
        in >> first;
        std::string rest;
        std::getline(in, rest);
        if (first == "utterance") {
            utterances.emplace_back();
        } else if (first == "heard") {
            utterances.back().heard = std::stod(rest);
        } else if (first == "settled") {
            std::istringstream words(rest);
            for (std::string word; words >> word;) utterances.back().settled.push_back(word);
        } else {
            // What is left starts with a moment in seconds; a line with nothing after the moment
            // is a guess of no words.
            utterances.back().guesses.emplace_back(std::stod(first), guess(rest));
        }
    }
    return utterances;
}

// The growing texts written for an utterance: the shown words after every fragment, where they
// changed.
std::vector<std::vector<std::string>> growingTexts(const Utterance& utterance) {
    // One object hears the whole utterance, because what it shows depends on the earlier calls.
    SteadyWords steady;
    std::vector<std::vector<std::string>> texts;
    std::vector<std::string> written;
    for (std::size_t at = 0; at < utterance.guesses.size(); ++at) {
        const auto& [since, words] = utterance.guesses[at];
        const double until =
            at + 1 < utterance.guesses.size() ? utterance.guesses[at + 1].first : utterance.heard;
        // The small margin keeps rounding in the repeated addition from giving a guess one extra
        // fragment at the moment the next one starts: from 0.30 to 0.60 makes 15 calls, the last
        // near 0.58. The second condition lets a guess be heard once even when the next has the
        // same moment.
        for (double heard = since; heard < until - 1e-6 || heard == since;
             heard += fragmentSeconds) {
            const auto& shown = steady.hear(words, heard);
            if (shown != written) texts.push_back(written = shown);
        }
    }
    return texts;
}

// Counts equal words from the front only: "he was not" and "he is not and" share 1, although "not"
// is in both.
std::size_t commonStart(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::size_t same = 0;
    while (same < a.size() && same < b.size() && a[same] == b[same]) ++same;
    return same;
}

TEST(SpeechSteadyWords, OnRecordedSpeechFewShownWordsAreRevised) {
    const auto utterances = recorded();
    ASSERT_EQ(utterances.size(), 2u);
    std::size_t revised = 0;
    std::size_t settled = 0;
    std::size_t changing = 0;
    std::size_t growing = 0;
    for (const auto& utterance : utterances) {
        auto texts = growingTexts(utterance);
        growing += texts.size();
        // Most words show before the utterance settles.
        EXPECT_GE(texts.back().size() * 4, utterance.settled.size() * 3);
        // Counts the growing texts that replace or drop a shown word; pure additions do not count.
        // This runs before the settled text is appended, so that one stays out of the share.
        for (std::size_t at = 1; at < texts.size(); ++at) {
            changing += commonStart(texts[at - 1], texts[at]) < texts[at - 1].size();
        }
        // With the settled text as the last step, words still wrong at the end count as revised
        // too.
        texts.push_back(utterance.settled);
        for (std::size_t at = 1; at < texts.size(); ++at) {
            // Everything from the first difference on counts: "he was not" to "he is not and"
            // revises 3 - 1 = 2 words.
            revised += texts[at - 1].size() - commonStart(texts[at - 1], texts[at]);
        }
        settled += utterance.settled.size();
    }
    // Every guess shown as it came revised five words for each settled one here.
    EXPECT_LE(static_cast<double>(revised) / static_cast<double>(settled), 0.25);
    EXPECT_LE(static_cast<double>(changing) / static_cast<double>(growing), 0.15);
}

// Guesses from the moment given on, each heard until the next one's moment.
struct Case {
    const char* name;
    // Moments must rise, as the loop below never plays a guess whose successor starts at the same
    // moment.
    std::vector<std::pair<double, std::string>> guesses;
    double until;
    std::vector<std::vector<std::string>> texts;  // the growing texts that come, in order
};

TEST(SpeechSteadyWords, ShowsWordsOnceTheyHoldAndKeepsThemThroughFlips) {
    // In the last case the word's end moves along with the audio, so it never lies more than about
    // 0.08 s back and no text may come.
    const std::vector<Case> cases = {
        {"a word that holds shows, a word that flips and flips back never changes it",
         {{0.30, "the/0.25"},
          {0.60, "the/0.25 mr/0.55"},
          {0.70, "the/0.25 mister/0.65"},
          {0.80, "the/0.25 mr/0.55"}},
         1.2,
         {{"the"}, {"the", "mr"}}},
        {"a shown word that flips for less than the hold stays",
         {{0.30, "go/0.25 forward/0.28"},
          {0.70, "go/0.25 four/0.35 word/0.65"},
          {0.80, "go/0.25 forward/0.75"}},
         1.2,
         {{"go", "forward"}}},
        {"a revision two places back is shown once it holds, with the words after it",
         {{0.20, "he/0.15 was/0.30 not/0.45"}, {0.90, "he/0.15 is/0.30 not/0.45 and/0.85"}},
         1.5,
         {{"he", "was"}, {"he", "was", "not"}, {"he", "is", "not", "and"}}},
        {"a guess that drops shown words takes them back only once that holds",
         {{0.20, "so/0.15 well/0.40"},
          {1.00, "so/0.15"},
          {1.10, "so/0.15 well/0.40"},
          {1.50, "so/0.15"}},
         2.0,
         {{"so"}, {"so", "well"}, {"so"}}},
        {"an utterance that ends on an unsteady word shows the words before it",
         {{0.20, "go/0.15 forward/0.50"}, {0.80, "go/0.15 forward/0.50 ten/0.78"}},
         0.90,
         {{"go"}, {"go", "forward"}}},
        {"a word whose end is near the present waits, however long it holds",
         {{0.20, "go/0.20"}, {0.30, "go/0.30"}, {0.38, "go/0.38"}},
         0.45,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SteadyWords steady;
        std::vector<std::vector<std::string>> texts;
        std::vector<std::string> written;
        for (std::size_t at = 0; at < c.guesses.size(); ++at) {
            const double until = at + 1 < c.guesses.size() ? c.guesses[at + 1].first : c.until;
            const auto words = guess(c.guesses[at].second);
            for (double heard = c.guesses[at].first; heard < until - 1e-6;
                 heard += fragmentSeconds) {
                const auto& shown = steady.hear(words, heard);
                if (shown != written) texts.push_back(written = shown);
            }
        }
        // Comparing the whole sequence also fails on a text that appeared only briefly.
        EXPECT_EQ(texts, c.texts);
    }
}

TEST(SpeechSteadyWords, ANewUtteranceStartsAfresh) {
    SteadyWords steady;
    for (double heard = 0.2; heard < 1; heard += fragmentSeconds) {
        steady.hear(guess("go/0.15 forward/0.50"), heard);
    }
    // Makes sure there are shown words to lose, or the check after the reset would prove nothing.
    ASSERT_EQ(steady.shown(), spellings("go/0 forward/0"));
    steady.reset();
    EXPECT_TRUE(steady.shown().empty());
    // The clock starts again below the last moment heard. One hearing, 0.05 s after the word's
    // end, must show neither the new word nor the old ones.
    EXPECT_TRUE(steady.hear(guess("ten/0.10"), 0.15).empty());
}

}  // namespace
