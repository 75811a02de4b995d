// Which models skip the trial: only the packaged one, and only while nobody but root could have
// changed any of its files or the folders leading to them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/linux/speech/engines/pocketsphinx/ModelLocation.h"
#include "platform/linux/speech/engines/pocketsphinx/modelcheck/PackagedModel.h"

namespace fs = std::filesystem;
using namespace platform::linuxworld::pocketsphinx;

namespace {

TEST(SpeechPackagedModel, OnlyRootOwnedEntriesClosedToGroupAndOthersAreRootOnly) {
    struct Case {
        const char* name;
        uid_t owner;
        gid_t group;
        mode_t mode;
        bool rootOnly;
    };
    const Case cases[] = {
        {"root file 0644", 0, 0, S_IFREG | 0644, true},
        {"root folder 0755", 0, 0, S_IFDIR | 0755, true},
        {"root file of another group 0644", 0, 1000, S_IFREG | 0644, true},
        {"group-writable file", 0, 1000, S_IFREG | 0664, false},
        {"world-writable file", 0, 0, S_IFREG | 0646, false},
        {"world-writable sticky folder", 0, 0, S_IFDIR | 01777, false},
        {"user's file 0644", 1000, 1000, S_IFREG | 0644, false},
        {"user's folder 0700", 1000, 1000, S_IFDIR | 0700, false},
    };
    for (const auto& c : cases) {
        struct stat status {};
        status.st_uid = c.owner;
        status.st_gid = c.group;
        status.st_mode = c.mode;
        EXPECT_EQ(onlyRootMayChange(status), c.rootOnly) << c.name;
    }
}

// A complete model in a temporary folder, as a user or an XDG data dir would hold one.
class FolderModel {
  public:
    FolderModel() {
        fs::create_directories(root_ / "acoustic-model");
        for (const char* part : {"mdef", "means", "variances", "transition_matrices", "sendump"}) {
            write(root_ / "acoustic-model" / part);
        }
        write(root_ / "language-model.lm.bin");
        write(root_ / "dictionary.dict");
        files = {root_ / "acoustic-model", root_ / "language-model.lm.bin",
                 root_ / "dictionary.dict"};
    }
    ~FolderModel() { fs::remove_all(root_); }

    ModelFiles files;

  private:
    static void write(const fs::path& path) {
        std::ofstream(path) << "x";
        fs::permissions(path, fs::perms(0644));
    }
    fs::path root_ = fs::temp_directory_path() / ("dictate-folder-" + std::to_string(::getpid()));
};

TEST(SpeechPackagedModel, OnlyThePackagedModelIsTrusted) {
    const FolderModel folder;
    const auto packaged = embeddedEnglishModel();
    // The same packaged files, but reached through a folder a user could change.
    const ModelFiles linked{folder.files.acousticModel.parent_path() / "linked-acoustic-model",
                            packaged.languageModel, packaged.dictionary};
    fs::create_directory_symlink(packaged.acousticModel, linked.acousticModel);

    EXPECT_TRUE(isTrustedPackagedModel(packaged)) << "the packaged model as Debian installs it";
    EXPECT_FALSE(isTrustedPackagedModel(folder.files)) << "a user's model folder";
    EXPECT_FALSE(isTrustedPackagedModel(linked)) << "the packaged files through a user's link";
    // Owned by root with closed modes (the tests may run as root), but below a folder that
    // everybody may write to: whoever wrote there could have swapped the files.
    EXPECT_FALSE(isTrustedPackagedModel(folder.files, folder.files))
        << "root-owned files below a world-writable folder";
    EXPECT_FALSE(isTrustedPackagedModel(linked, linked)) << "a link in a user's folder";
}

}  // namespace
