// The hub cache's places and the user's choice of model: which ids may become part of a path,
// where the cache and the choice live, and what a session makes of a choice.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/linux/speech/models/ChosenModel.h"
#include "platform/linux/speech/models/HubCache.h"
#include "platform/linux/speech/models/WhisperFiles.h"

namespace fs = std::filesystem;
using namespace platform::linuxworld::models;

namespace {

// Checks how model ids and environment values become paths, and how a chosen model survives being
// written and read back. The id and layout tests only compare strings and paths. The others work
// on real files in a TemporaryFolder of their own, laid out with writeFile. The constant is 40
// lower-case hex digits, the form isCommit accepts, and it serves as ref content, snapshot name
// and the commit of a hub choice.
const std::string commit = "169d4a4341b33bc18d8881c4b69c2e104e1cc0af";

struct TemporaryFolder {
    fs::path path;
    TemporaryFolder() {
        // mkdtemp writes the final name over the six X's in this buffer, so the pattern has to be
        // a modifiable string.
        std::string pattern = (fs::temp_directory_path() / "models-test-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TemporaryFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        // Links are removed as links, not followed.
        std::error_code error;
        fs::remove_all(path, error);
    }
};

// An existing file is truncated, so a loop can put one text after another at the same path. The
// stream is a temporary that closes at the end of its statement, so the text is in the file before
// the caller reads it.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(ModelsHubModelId, OnlyTheHubsOwnShapeIsAnId) {
    struct Case {
        std::string id;
        bool valid;
    };
    // An owner of 96 characters passes and one of 97 does not. A double hyphen is refused because
    // the folder name puts one in place of the slash: open--ai/x and open/ai--x would share a
    // folder. The id with a NUL gives its length, 9 + 1 + 5 = 15, since otherwise the string would
    // end at openai/wh, which has a valid shape.
    const Case cases[] = {
        {"openai/whisper-tiny", true},
        {"facebook/wav2vec2-base-960h", true},
        {"a/b", true},
        {"Org_1/name.v2", true},
        {std::string(96, 'a') + "/x", true},
        {std::string(97, 'a') + "/x", false},
        {"whisper-tiny", false},
        {"", false},
        {"/", false},
        {"openai/", false},
        {"../x", false},
        {"openai/..", false},
        {"openai/whisper/tiny", false},
        {"openai/-x", false},
        {"openai/x.", false},
        {"open--ai/x", false},
        {"openai/a..b", false},
        {"openai/whisper tiny", false},
        {"openai/whisper\n", false},
        {std::string("openai/wh\0isper", 15), false},
        {"openai/whisp\xc3\xa9r", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isHubModelId(c.id), c.valid) << c.id.substr(0, 40);
    EXPECT_TRUE(isCommit(commit));
    EXPECT_FALSE(isCommit("169D4A4341B33BC18D8881C4B69C2E104E1CC0AF"));
    EXPECT_FALSE(isCommit(commit + "0"));
    EXPECT_TRUE(isBlobName(commit));
    EXPECT_TRUE(isBlobName(std::string(64, 'e')));
    EXPECT_FALSE(isBlobName(std::string(63, 'e')));
    // Six characters plus 34 make 40, a length that is accepted, so only the check of the
    // characters can refuse this one.
    EXPECT_FALSE(isBlobName("../../" + std::string(34, 'e')));
}

TEST(ModelsHubCache, FolderAndLayoutFollowTheHubsConvention) {
    // The first argument is the cache itself, the second a parent that gets hub appended, and the
    // home comes last. Null and empty both count as unset, and with nothing set the result is an
    // empty path, not a relative one.
    EXPECT_EQ(hubCacheFolder("/c", "/h", "/home/u"), fs::path("/c"));
    EXPECT_EQ(hubCacheFolder("", "/h", "/home/u"), fs::path("/h/hub"));
    EXPECT_EQ(hubCacheFolder(nullptr, nullptr, "/home/u"),
              fs::path("/home/u/.cache/huggingface/hub"));
    EXPECT_EQ(hubCacheFolder(nullptr, "", ""), fs::path());

    const HubRepository repository{"/c", "openai/whisper-tiny"};
    EXPECT_EQ(repository.folder(), fs::path("/c/models--openai--whisper-tiny"));
    EXPECT_EQ(repository.blob("ab"), fs::path("/c/models--openai--whisper-tiny/blobs/ab"));
    EXPECT_EQ(repository.snapshot(commit),
              fs::path("/c/models--openai--whisper-tiny/snapshots/" + commit));
    EXPECT_EQ(repository.ref(), fs::path("/c/models--openai--whisper-tiny/refs/main"));
    // Locks stand in a tree beside the repository folders, not inside them.
    EXPECT_EQ(repository.lock("ab"), fs::path("/c/.locks/models--openai--whisper-tiny/ab.lock"));
}

TEST(ModelsHubCache, ARefHoldsOnlyACommit) {
    const TemporaryFolder cache;
    const HubRepository repository{cache.path, "openai/whisper-tiny"};
    EXPECT_EQ(repository.commitOf(), std::nullopt);
    // One newline after the commit is tolerated. Anything else must give no commit, since the
    // value goes on to name a snapshot folder, where ../../x would climb out.
    for (const auto& [text, expected] : std::vector<std::pair<std::string, bool>>{
             {commit, true}, {commit + "\n", true}, {"main", false}, {"../../x", false}}) {
        writeFile(repository.ref(), text);
        EXPECT_EQ(repository.commitOf().has_value(), expected) << text;
    }
}

TEST(ModelsConfigFolder, FollowsTheBaseDirectoryConvention) {
    EXPECT_EQ(configFolder("/cfg", "/home/u"), fs::path("/cfg/dictate"));
    // A relative value is ignored as if unset, so the result does not depend on the working
    // directory.
    EXPECT_EQ(configFolder("relative", "/home/u"), fs::path("/home/u/.config/dictate"));
    EXPECT_EQ(configFolder("", "/home/u"), fs::path("/home/u/.config/dictate"));
    EXPECT_EQ(configFolder(nullptr, nullptr), fs::path());
}

TEST(ModelsChoice, RoundTripsEveryKindAndRefusesWhatItNeverWrites) {
    const TemporaryFolder config;
    EXPECT_EQ(readChosenModel(config.path), std::nullopt);
    // The folder holds a newline and a percent sign on purpose: the file is read by lines and uses
    // percent escapes, so both must be encoded to come back unchanged.
    const ChosenModel choices[] = {
        {ModelKind::hub, "openai/whisper-base", commit, {}},
        {ModelKind::packaged, packagedModelId, {}, {}},
        {ModelKind::folder, "/home/u/my model\n%x", {}, "/home/u/my model\n%x"},
    };
    for (const auto& choice : choices) {
        ASSERT_TRUE(writeChosenModel(config.path, choice));
        EXPECT_EQ(readChosenModel(config.path), choice) << choice.id;
    }
    EXPECT_FALSE(writeChosenModel(config.path, {ModelKind::hub, "../x", commit, {}}));
    EXPECT_FALSE(writeChosenModel(config.path, {ModelKind::folder, "rel", {}, "rel"}));
    EXPECT_EQ(readChosenModel(config.path), choices[2]);  // unchanged by the refused writes

    // Most entries break a single rule, such as an unknown version, a commit that is a branch
    // name, a relative folder or an escape without hex digits.
    const std::string garbled[] = {
        "",
        "dictate-model 2\nkind packaged\nid pocketsphinx-en-us\n",
        "dictate-model 1\nkind hub\nid ../../etc\ncommit " + commit + "\n",
        "dictate-model 1\nkind hub\nid openai/whisper-base\ncommit main\n",
        "dictate-model 1\nkind folder\nfolder relative/path\n",
        "dictate-model 1\nkind folder\nfolder /a%zz\n",
        "dictate-model 1\nkind other\n",
        "dictate-model 1\nkind packaged\nid something-else\n",
    };
    for (const auto& text : garbled) {
        // The valid folder choice is still in place before the first pass, so getting nothing back
        // also shows that this is the file being read.
        writeFile(config.path / "model", text);
        EXPECT_EQ(readChosenModel(config.path), std::nullopt) << text;
    }
}

TEST(ModelsChoice, AWhisperFolderIsOneWithEveryFileThere) {
    const TemporaryFolder cache;
    const HubRepository repository{cache.path, "openai/whisper-tiny"};
    const ChosenModel hub{ModelKind::hub, repository.id, commit, {}};
    const ChosenModel user{ModelKind::folder, "", {}, cache.path / "mine"};
    EXPECT_EQ(whisperFolder(hub, cache.path), std::nullopt);
    for (const auto name : whisperFiles) {
        writeFile(repository.blob(std::string(name)), "x");
        fs::create_directories(repository.snapshot(commit));
        // A link's target is resolved from the folder holding the link, so two steps up from
        // snapshots/<commit> lead to the repository folder and then to blobs.
        fs::create_symlink("../../blobs/" + std::string(name),
                           repository.snapshot(commit) / std::string(name));
        writeFile(cache.path / "mine" / std::string(name), "x");
    }
    EXPECT_EQ(whisperFolder(hub, cache.path), repository.snapshot(commit));
    EXPECT_EQ(whisperFolder(user, cache.path), cache.path / "mine");
    // The packaged model has no Whisper folder, even with complete ones in the cache.
    EXPECT_EQ(whisperFolder({ModelKind::packaged, packagedModelId, {}, {}}, cache.path),
              std::nullopt);
    // A blob removed leaves a dangling link: gone, not a crash.
    fs::remove(repository.blob("model.safetensors"));
    EXPECT_EQ(whisperFolder(hub, cache.path), std::nullopt);
}

}  // namespace
