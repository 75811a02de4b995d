// Locale -> model: which identifiers may become part of a path, where model folders are looked
// for, and which folder or embedded model a locale gets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/linux/speech/engines/pocketsphinx/ModelLocation.h"
#include "platform/linux/speech/models/Locale.h"
#include "platform/linux/speech/models/ModelFolders.h"

namespace fs = std::filesystem;
using namespace platform::linuxworld::models;
using namespace platform::linuxworld::pocketsphinx;

namespace {

// The length limit is pinned from both sides: 35 characters still pass and 36 do not. The
// remaining refusals are an empty name, path separators and dots, white space, a NUL byte, bytes
// beyond ASCII and shell punctuation.
TEST(SpeechLocaleIdentifier, OnlyShortPlainIdentifiersArePlain) {
    struct Case {
        std::string identifier;
        bool plain;
    };
    // The NUL case passes its length of 5 explicitly. Built from the literal alone, the string
    // would stop at the NUL and hold just "en".
    const Case cases[] = {
        {"en-US", true},
        {"en_US", true},
        {"xx-XX", true},
        {"zh-Hant-TW", true},
        {std::string(35, 'a'), true},
        {std::string(36, 'a'), false},
        {std::string(5000, 'a'), false},
        {"", false},
        {"../../etc", false},
        {"..", false},
        {"en/US", false},
        {"/etc", false},
        {"en US", false},
        {"en-US\n", false},
        {std::string("en\0US", 5), false},
        {"fr-CA\xc3\xa9", false},
        {"en-US;rm", false},
    };
    for (const auto& c : cases) {
        // Cutting the name to 40 characters keeps the 5000-character case from flooding a failure
        // message.
        EXPECT_EQ(isPlainLocaleIdentifier(c.identifier), c.plain) << c.identifier.substr(0, 40);
    }
}

// The three inputs are passed as arguments, with nullptr for an unset one, so no case depends on
// the environment the tests run in.
TEST(SpeechModelFolders, FollowTheBaseDirectoryConvention) {
    struct Case {
        const char* dataHome;
        const char* home;
        const char* dataDirs;
        std::vector<fs::path> folders;
    };
    // The user's folder comes first, then the system's in list order. An unset, empty or relative
    // data home falls back to .local/share below the home, and a home that is itself unset or
    // relative gives no user folder at all. An unset or empty directory list becomes
    // /usr/local/share and /usr/share.
    const Case cases[] = {
        {"/data",
         "/home/u",
         "/sys1:/sys2/",
         {"/data/dictate/models", "/sys1/dictate/models", "/sys2/dictate/models"}},
        {nullptr,
         "/home/u",
         nullptr,
         {"/home/u/.local/share/dictate/models", "/usr/local/share/dictate/models",
          "/usr/share/dictate/models"}},
        // Relative entries would depend on the directory the editor started us in.
        {"relative",
         "/home/u",
         "rel::/sys",
         {"/home/u/.local/share/dictate/models", "/sys/dictate/models"}},
        {"", nullptr, "", {"/usr/local/share/dictate/models", "/usr/share/dictate/models"}},
        {nullptr, "relative", "/sys", {"/sys/dictate/models"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(modelFolders(c.dataHome, c.home, c.dataDirs), c.folders)
            << (c.dataHome ? c.dataHome : "(unset)");
    }
}

// Parent folders are made first because opening a stream does not create them. The single byte
// matters: an empty part counts as missing.
void writeFile(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// A model folder laid out as the README says, with stand-in contents.
void writeModelFolder(const fs::path& folder, bool withDictionary = true,
                      const char* languageModel = "language-model.lm.bin") {
    for (const char* part : {"mdef", "means", "variances", "transition_matrices", "sendump"}) {
        writeFile(folder / "acoustic-model" / part);
    }
    writeFile(folder / languageModel);
    if (withDictionary) writeFile(folder / "dictionary.dict");
}

// Builds a user folder, a system folder and an embedded model below one temporary root. Searches
// get the user folder before the system one, so a locale present in both shows which is preferred
// and when the search moves on.
class SpeechFindModel : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                // ctest runs each test in its own process, often side by side: the pid keeps their
                // folders apart where addresses repeat.
                ("dictate-models-" + std::to_string(::getpid()) + "-" +
                 std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        user_ = root_ / "home" / "dictate" / "models";
        system_ = root_ / "system" / "dictate" / "models";
        writeModelFolder(user_ / "xx-XX");
        writeModelFolder(user_ / "yy-YY", false);  // no dictionary
        writeModelFolder(system_ / "yy-YY");
        // Differs from the other folders in two ways at once: an underscore in its name and a
        // language model without the .bin ending.
        writeModelFolder(system_ / "pt_BR", true, "language-model.lm");
        // A complete model beside the user's models folder, exactly where "../escaped" would lead
        // from there. Finding nothing for that locale therefore shows that the identifier was
        // refused, not that the folder was missing.
        writeModelFolder(root_ / "home" / "dictate" / "escaped");
        const fs::path embedded = root_ / "embedded";
        for (const char* part : {"mdef", "means", "variances", "transition_matrices", "sendump"}) {
            writeFile(embedded / "en-us" / part);
        }
        writeFile(embedded / "en-us.lm.bin");
        writeFile(embedded / "cmudict-en-us.dict");
        embedded_ = {.acousticModel = embedded / "en-us",
                     .languageModel = embedded / "en-us.lm.bin",
                     .dictionary = embedded / "cmudict-en-us.dict"};
    }
    void TearDown() override { fs::remove_all(root_); }

    // Names the chosen model by the folder that holds its acoustic model: user_ / "xx-XX" for a
    // model folder, root_ / "embedded" for the embedded one.
    std::optional<fs::path> folderFor(const std::string& locale) {
        const auto model = findModel(locale, {user_, system_}, embedded_);
        if (!model) return std::nullopt;
        return model->acousticModel.parent_path();
    }

    fs::path root_, user_, system_;
    ModelFiles embedded_;
};

TEST_F(SpeechFindModel, ChoosesTheFirstCompleteFolderOrTheEmbeddedEnglishModel) {
    struct Case {
        std::string locale;
        std::optional<fs::path> folder;
    };
    // The embedded model serves the whole tag en-US in any spelling, but not a shortened one: "en"
    // and "en-U" get nothing.
    const Case cases[] = {
        {"en-US", root_ / "embedded"},
        {"en_US", root_ / "embedded"},
        {"xx-XX", user_ / "xx-XX"},
        {"xx_XX", user_ / "xx-XX"},
        // The user's folder lacks its dictionary, so the system's serves.
        {"yy-YY", system_ / "yy-YY"},
        {"pt-BR", system_ / "pt_BR"},
        // Language tags are case-insensitive; '_' and '-' separate alike.
        {"en-us", root_ / "embedded"},
        {"EN-US", root_ / "embedded"},
        {"en_us", root_ / "embedded"},
        {"XX-xx", user_ / "xx-XX"},
        {"pt_br", system_ / "pt_BR"},
        {"en-U", std::nullopt},
        {"en", std::nullopt},
        {"zz-ZZ", std::nullopt},
        {"../escaped", std::nullopt},
        {"../../etc", std::nullopt},
        {std::string(5000, 'x'), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(folderFor(c.locale), c.folder) << c.locale.substr(0, 40);
    }
}

TEST_F(SpeechFindModel, AUserFolderForEnglishComesBeforeTheEmbeddedModel) {
    writeModelFolder(user_ / "en-US");
    EXPECT_EQ(folderFor("en-US"), user_ / "en-US");
}

TEST_F(SpeechFindModel, AFolderSpelledAsGivenComesFirstThenOthersInNameOrder) {
    writeModelFolder(user_ / "ww-WW");
    writeModelFolder(user_ / "WW_ww");
    writeModelFolder(user_ / "ww_ww");
    writeModelFolder(user_ / "ww-ww");
    EXPECT_EQ(folderFor("ww_ww"), user_ / "ww_ww");
    // No folder is spelled "Ww-Ww", so name order decides. Capitals sort before small letters,
    // which puts WW_ww ahead of the other three.
    EXPECT_EQ(folderFor("Ww-Ww"), user_ / "WW_ww");
    // Only plain names are candidates, whatever the file system holds.
    fs::remove_all(user_ / "ww-WW");
    fs::remove_all(user_ / "WW_ww");
    fs::remove_all(user_ / "ww_ww");
    fs::remove_all(user_ / "ww-ww");
    // With the four others gone, this complete folder is the nearest match left, and its trailing
    // space alone keeps it from being chosen.
    writeModelFolder(user_ / "ww-ww ");
    EXPECT_EQ(folderFor("ww-WW"), std::nullopt);
}

TEST(SpeechLocaleIdentifier, FoldsCaseAndSeparator) {
    EXPECT_EQ(foldedLocaleIdentifier("zh_Hant-TW"), "zh-hant-tw");
    EXPECT_EQ(foldedLocaleIdentifier("en-US"), foldedLocaleIdentifier("EN_us"));
}

TEST_F(SpeechFindModel, AnIncompleteOrEmptyPartMeansNoModel) {
    struct Case {
        const char* removed;
        bool emptied;
    };
    // Each case spoils one part of an otherwise complete folder, by removing it or cutting it to
    // zero bytes. The folder is written afresh and deleted every round so that damage never adds
    // up.
    const Case cases[] = {{"acoustic-model/mdef", false},
                          {"acoustic-model/means", true},
                          {"acoustic-model/sendump", false},
                          {"language-model.lm.bin", false},
                          {"dictionary.dict", true}};
    for (const auto& c : cases) {
        writeModelFolder(user_ / "qq-QQ");
        if (c.emptied) {
            std::ofstream(user_ / "qq-QQ" / c.removed, std::ios::trunc);
        } else {
            fs::remove(user_ / "qq-QQ" / c.removed);
        }
        EXPECT_EQ(folderFor("qq-QQ"), std::nullopt) << c.removed;
        fs::remove_all(user_ / "qq-QQ");
    }
    // Mixture weights stand in for sendump in other kinds of acoustic model.
    writeModelFolder(user_ / "qq-QQ");
    fs::rename(user_ / "qq-QQ" / "acoustic-model" / "sendump",
               user_ / "qq-QQ" / "acoustic-model" / "mixture_weights");
    EXPECT_EQ(folderFor("qq-QQ"), user_ / "qq-QQ");
}

// The paths in embedded_ stay set while their files are gone, so the embedded model too has to be
// checked on disk before it is offered.
TEST_F(SpeechFindModel, WithoutTheEmbeddedModelEnglishHasNone) {
    fs::remove_all(root_ / "embedded");
    EXPECT_EQ(folderFor("en-US"), std::nullopt);
}

}  // namespace
