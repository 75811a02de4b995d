// Whisper's byte-level BPE tokenizer: the model's own files, a small one, and damaged ones.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "platform/linux/speech/engines/whisper/Tokenizer.h"
#include "tests/unit/TestFiles.h"
#include "tests/unit/WhisperTestModels.h"

using namespace platform::linuxworld::whisper;
namespace fs = std::filesystem;

namespace {

// Loads tokenizers from folders of vocab.json, merges.txt and added_tokens.json, and checks both
// what they compute and what they refuse. With whisper-tiny's files, text must become known ids
// and come back unchanged. The small fixture, with a token for each byte, shows how decoding
// treats characters whose bytes are spread over several tokens. The refusal tests build their own
// folders from that fixture, spoil one file and look for the reason in the refusal text.
const fs::path smallTokenizer = fs::path(DICTATE_UNIT_FIXTURES) / "whisper-tokenizer";

}  // namespace

TEST(WhisperTokenizer, EncodesAndDecodesAsTheModelsTokenizer) {
    const auto folder = testModel("DICTATE_TEST_WHISPER_TINY");
    if (!folder) GTEST_SKIP() << "DICTATE_TEST_WHISPER_TINY names no model folder";
    std::string refusal;
    const auto tokenizer = Tokenizer::load(*folder, refusal);
    ASSERT_TRUE(tokenizer) << refusal;
    // The ids of transformers' WhisperTokenizer for whisper-tiny.
    struct Case {
        std::string text;
        std::vector<int> ids;
    };
    // Each text is checked both ways, so leading and double spaces, newlines and tabs have to
    // survive the round trip.
    const std::vector<Case> cases = {
        {" Go forward ten meters.", {1037, 2128, 2064, 8146, 13}},
        {" I don't think we'll've", {286, 500, 380, 519, 321, 603, 600}},
        {"Grüße aus Köln, 東京!",
         {20038, 774, 11451, 3437, 591, 13072, 77, 11, 220, 18413, 31375, 0}},
        {"  two  spaces\nand a\ttab ", {220, 732, 220, 7673, 198, 474, 257, 197, 83, 455, 220}},
        {" 1234 cats", {2272, 12249, 11111}},
        {"Mr. Dashwood's estate", {10554, 13, 23453, 6092, 311, 9749}},
        {" naïve café… ½", {1667, 15487, 303, 25118, 1260, 32653}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tokenizer->encode(c.text), c.ids) << c.text;
        EXPECT_EQ(tokenizer->text(c.ids), c.text);
    }
    EXPECT_EQ(tokenizer->size(), 51865);
    EXPECT_EQ(tokenizer->special("<|endoftext|>"), 50257);
    EXPECT_EQ(tokenizer->special("<|nocaptions|>"), 50362);
    EXPECT_EQ(tokenizer->special("<|startofprev|>"), 50361);
    EXPECT_EQ(tokenizer->special("<|0.00|>"), 50364);
    // An unknown name is answered with nullopt, so callers have to check before they use the id.
    EXPECT_EQ(tokenizer->special("<|xx|>"), std::nullopt);
    EXPECT_TRUE(tokenizer->isSpecial(50257));
    EXPECT_FALSE(tokenizer->isSpecial(13));
}

TEST(WhisperTokenizer, TextNeverSplitsACharacter) {
    std::string refusal;
    const auto tokenizer = Tokenizer::load(smallTokenizer, refusal);
    ASSERT_TRUE(tokenizer) << refusal;
    // The small vocabulary has one token per byte: "é" is two, "東" three.
    const auto e = tokenizer->encode("é");
    const auto east = tokenizer->encode("東");
    ASSERT_EQ(e.size(), 2u);
    ASSERT_EQ(east.size(), 3u);
    const int the = tokenizer->encode(" the").at(0);
    const int endOfText = *tokenizer->special("<|endoftext|>");
    // `held` counts the bytes at the end that begin a character but do not finish it. They are
    // left out of the text so that a caller can wait for the next token.
    struct Case {
        const char* what;
        std::vector<int> ids;
        std::string text;
        std::size_t held;
    };
    // "é" is C3 A9, so e[0] alone may still be completed and is held at the end of the ids. Once "
    // the" follows, it can no longer be completed and becomes U+FFFD (EF BF BD). A continuation
    // byte with nothing before it is replaced in the same way.
    const std::vector<Case> cases = {
        {"a whole character", {e[0], e[1]}, "é", 0},
        {"its first byte held", {the, e[0]}, " the", 1},
        {"two of three held", {east[0], east[1]}, "", 2},
        {"special tokens leave no text", {endOfText, the, endOfText}, " the", 0},
        {"a lone continuation byte", {e[1], the}, "\xEF\xBF\xBD the", 0},
        {"a cut character before more text", {e[0], the}, "\xEF\xBF\xBD the", 0},
        {"ids out of range leave no text", {-1, 400000, the}, " the", 0},
    };
    for (const auto& c : cases) {
        // No case expects 99, so a call that does not set the count is caught, also where 0 is
        // right.
        std::size_t held = 99;
        EXPECT_EQ(tokenizer->text(c.ids, &held), c.text) << c.what;
        EXPECT_EQ(held, c.held) << c.what;
    }
    // Merges apply in rank order: " the" is one token, " then" is " th" + "en".
    EXPECT_EQ(tokenizer->encode(" the").size(), 1u);
    EXPECT_EQ(tokenizer->text(tokenizer->encode(" then")), " then");
    EXPECT_EQ(tokenizer->encode(" then").size(), 2u);
}

TEST(WhisperTokenizer, RefusesDamagedFilesWithTheirReasons) {
    // The intact files are read once and written out again for each case, so that only the
    // replaced file can be the cause of a refusal.
    const auto vocab = contentsOf(smallTokenizer / "vocab.json");
    const auto merges = contentsOf(smallTokenizer / "merges.txt");
    const auto added = contentsOf(smallTokenizer / "added_tokens.json");
    struct Case {
        const char* what;
        const char* file;  // which file is replaced; nullptr leaves vocab.json out
        std::string text;
        const char* reason;  // part of the refusal
    };
    const std::vector<Case> cases = {
        {"no vocabulary", nullptr, "", "vocab.json cannot be opened"},
        {"vocabulary cut short", "vocab.json", vocab.substr(0, vocab.size() / 2), "not a JSON"},
        {"a list", "vocab.json", "[1, 2]", "not a JSON object"},
        {"an id not a number", "added_tokens.json", R"({"<|x|>": "300"})", "no valid id"},
        {"a negative id", "added_tokens.json", R"({"<|x|>": -1})", "no valid id"},
        {"a repeated id", "added_tokens.json", R"({"<|x|>": 299})", "one range from 0"},
        {"a gap in the ids", "added_tokens.json", R"({"<|x|>": 309})", "one range from 0"},
        {"a token outside the byte spelling", "vocab.json",
         vocab.substr(0, vocab.size() - 1) + R"(, "caf\u00e9\u4e00": 300})",
         "not in byte spelling"},
        {"a byte without its token", "vocab.json", R"({"!!")" + vocab.substr(4),
         "lacks the token of byte"},
        {"a merge of one token", "merges.txt", "#version: 0.2\nĠt\n", "merges.txt line 2"},
        {"a merge not in the vocabulary", "merges.txt", "#version: 0.2\nĠ q\n", "line 2"},
    };
    for (const auto& c : cases) {
        // The process id keeps test programs running at the same time out of each other's folder.
        const auto folder =
            fs::temp_directory_path() / ("whisper-tokenizer-" + std::to_string(::getpid()));
        // Clears what a run that ended early under the same id may have left.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The stream is a temporary that is closed at the end of the statement, so the contents
        // are in the file before load reads it.
        std::ofstream(folder / "vocab.json") << vocab;
        std::ofstream(folder / "merges.txt") << merges;
        std::ofstream(folder / "added_tokens.json") << added;
        if (c.file) {
            std::ofstream(folder / c.file, std::ios::trunc) << c.text;
        } else {
            fs::remove(folder / "vocab.json");
        }
        std::string refusal;
        EXPECT_FALSE(Tokenizer::load(folder, refusal)) << c.what;
        // A refusal alone is not enough: the reason must be the one for this damage, or a case
        // could pass because of some other error.
        EXPECT_NE(refusal.find(c.reason), std::string::npos) << c.what << ": " << refusal;
        fs::remove_all(folder);
    }
}

TEST(WhisperTokenizer, AFifoForAFileIsRefusedWithoutWaitingForAWriter) {
    const auto folder =
        fs::temp_directory_path() / ("whisper-tokenizer-fifo-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy(smallTokenizer, folder);
    fs::remove(folder / "vocab.json");
    // Takes the place of the vocab.json removed above. On a FIFO a plain open for reading blocks
    // until some process opens it for writing, and here none does.
    ASSERT_EQ(::mkfifo((folder / "vocab.json").c_str(), 0600), 0);
    std::string refusal;
    // Runs on its own thread so that a blocked load can be timed. That thread writes `refusal`, so
    // it may be read here only after get() has returned.
    auto loading = std::async(std::launch::async, [&] { return Tokenizer::load(folder, refusal); });
    const bool answered = loading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Needed before get(), which would otherwise wait forever for the blocked thread. O_NONBLOCK
    // keeps this open from blocking in turn: with no reader there it fails at once.
    if (!answered) {
        // A writer that comes and goes lets a load held in open() go on.
        ::close(::open((folder / "vocab.json").c_str(), O_WRONLY | O_NONBLOCK));
    }
    EXPECT_TRUE(answered) << "the load waited for a writer";
    EXPECT_FALSE(loading.get());
    EXPECT_NE(refusal.find("not a regular file"), std::string::npos) << refusal;
    fs::remove_all(folder);
}
