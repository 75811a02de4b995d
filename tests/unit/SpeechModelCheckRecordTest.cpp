// The record of a passed model check: what makes it no pass any more (any file of the model
// changed, replaced, gone or added, another model's record, a garbled one), when a session skips
// the check, runs it and records it, and a model changed while it was checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "platform/linux/speech/engines/pocketsphinx/ModelLocation.h"
#include "platform/linux/speech/engines/pocketsphinx/modelcheck/ModelCheckLocation.h"
#include "platform/linux/speech/engines/pocketsphinx/modelcheck/ModelCheckRecord.h"
#include "platform/linux/speech/engines/pocketsphinx/modelcheck/ModelIdentity.h"
#include "tests/unit/TestFiles.h"

namespace fs = std::filesystem;
using namespace platform::linuxworld::pocketsphinx;

namespace {

void write(const fs::path& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

struct timespec modifiedTime(const fs::path& path) {
    struct stat facts {};
    EXPECT_EQ(::stat(path.c_str(), &facts), 0);
    return facts.st_mtim;
}

void setModifiedTime(const fs::path& path, const struct timespec& time) {
    const struct timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT}, time};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// File times come from a clock that advances in ticks: a change in the same tick as the last one
// would leave the times alone, which is no change the record could see.
void waitForTheNextTick(const fs::path& path) {
    struct stat facts {};
    ASSERT_EQ(::stat(path.c_str(), &facts), 0);
    for (;;) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > facts.st_ctim.tv_sec ||
            (now.tv_sec == facts.st_ctim.tv_sec && now.tv_nsec > facts.st_ctim.tv_nsec)) {
            return;
        }
        ::usleep(1000);
    }
}

class ModelCheckRecordTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A space and a line feed in the path: a record holds paths as fields of its lines.
        std::string pattern = (fs::temp_directory_path() / "dictate record XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        state_ = root_ / "state" / "dictate";
    }
    void TearDown() override { fs::remove_all(root_); }

    // A model folder of small files of its own; the record does not care what they say.
    ModelFiles makeModel(const std::string& name) {
        const fs::path folder = root_ / ("model\n" + name);
        fs::create_directories(folder / "acoustic-model");
        for (const char* part : {"feat.params", "mdef", "means", "sendump"}) {
            write(folder / "acoustic-model" / part, std::string(100, part[0]));
        }
        write(folder / "language-model.lm.bin", "a language model");
        write(folder / "dictionary.dict", "go G OW\n");
        return {.acousticModel = folder / "acoustic-model",
                .languageModel = folder / "language-model.lm.bin",
                .dictionary = folder / "dictionary.dict",
                .folder = folder};
    }

    // The embedded model's files, linked from a folder of our own: a user's model whose files
    // have not changed for long.
    ModelFiles linkedModel(const std::string& name,
                           const std::function<fs::path(const fs::path&)>& target = nullptr) {
        const auto embedded = embeddedEnglishModel();
        const fs::path folder = root_ / name;
        fs::create_directories(folder / "acoustic-model");
        for (const auto& part : fs::directory_iterator(embedded.acousticModel)) {
            const fs::path to = target ? target(part.path()) : part.path();
            fs::create_symlink(to, folder / "acoustic-model" / part.path().filename());
        }
        fs::create_symlink(embedded.languageModel, folder / "language-model.lm.bin");
        fs::create_symlink(embedded.dictionary, folder / "dictionary.dict");
        return {.acousticModel = folder / "acoustic-model",
                .languageModel = folder / "language-model.lm.bin",
                .dictionary = folder / "dictionary.dict",
                .folder = folder};
    }

    // What judges a model in these tests: the built helper and the libraries.
    static ModelIdentity checker() { return checkerIdentity(*findModelCheck()).value(); }

    fs::path root_;
    fs::path state_;
};

TEST_F(ModelCheckRecordTest, APassHoldsUntilAnyFileOfTheModelChanges) {
    const struct {
        const char* name;
        std::function<void(const ModelFiles&)> change;
    } cases[] = {
        {"a file grown",
         [](const ModelFiles& m) {
             std::ofstream(m.acousticModel / "means", std::ios::app) << "x";
         }},
        {"a file touched",
         [](const ModelFiles& m) {
             setModifiedTime(m.acousticModel / "mdef", {.tv_sec = 1'000'000'000, .tv_nsec = 0});
         }},
        {"rewritten in place, same size, its modification time set back",
         [](const ModelFiles& m) {
             const auto means = m.acousticModel / "means";
             const auto before = modifiedTime(means);
             waitForTheNextTick(means);
             write(means, std::string(100, 'M'));
             setModifiedTime(means, before);
         }},
        {"replaced by a copy with the same times",
         [](const ModelFiles& m) {
             const auto dictionary = m.dictionary;
             const auto copy = dictionary.string() + ".new";
             write(copy, contentsOf(dictionary));
             setModifiedTime(copy, modifiedTime(dictionary));
             fs::rename(copy, dictionary);
         }},
        {"a link led elsewhere",
         [](const ModelFiles& m) {
             const auto other = m.folder / "other.lm.bin";
             write(other, contentsOf(m.languageModel));
             fs::remove(m.languageModel);
             fs::create_symlink(other, m.languageModel);
         }},
        {"a file gone", [](const ModelFiles& m) { fs::remove(m.acousticModel / "sendump"); }},
        {"a part added",
         [](const ModelFiles& m) { write(m.acousticModel / "noisedict", "<sil> SIL\n"); }},
    };
    int number = 0;
    for (const auto& c : cases) {
        const auto model = makeModel(std::to_string(++number));
        const ModelCheckRecord record(state_, model);
        const auto checked = identityOf(model);
        ASSERT_TRUE(checked) << c.name;
        record.rememberPass(*checked);
        const auto unchanged = identityOf(model);
        ASSERT_TRUE(unchanged) << c.name;
        EXPECT_TRUE(record.holdsPass(*unchanged)) << c.name;

        c.change(model);
        const auto now = identityOf(model);
        EXPECT_FALSE(now && record.holdsPass(*now)) << c.name;
    }
}

// A FIFO or a device among a model's files is refused before anything opens it; a folder in the
// acoustic model's is not PocketSphinx's and does not count.
TEST_F(ModelCheckRecordTest, AModelHoldsOnlyRegularFilesOrIsRefused) {
    const auto model = makeModel("en");
    for (const char* part : {"variances", "transition_matrices"})
        write(model.acousticModel / part, "more");
    EXPECT_TRUE(isComplete(model) && holdsOnlyRegularFiles(model));
    fs::create_directory(model.acousticModel / "notes");
    EXPECT_TRUE(holdsOnlyRegularFiles(model));
    for (const auto& part : {model.acousticModel / "feat.params", model.acousticModel / "mdef",
                             model.acousticModel / "noisedict", model.dictionary}) {
        fs::remove(part);
        ASSERT_EQ(::mkfifo(part.c_str(), 0600), 0);
        EXPECT_TRUE(isComplete(model)) << part;  // there, so not passed over for another
        EXPECT_FALSE(holdsOnlyRegularFiles(model)) << part;
        fs::remove(part);
        write(part, "back");
    }
    fs::remove(model.acousticModel / "variances");
    fs::create_symlink("/dev/zero", model.acousticModel / "variances");
    EXPECT_FALSE(holdsOnlyRegularFiles(model));
}

TEST_F(ModelCheckRecordTest, AnythingButAPassOfTheseFilesIsNoPass) {
    const auto model = makeModel("en");
    const auto other = makeModel("fr");
    const ModelCheckRecord record(state_, model);
    const ModelCheckRecord otherRecord(state_, other);
    const auto identity = *identityOf(model);
    otherRecord.rememberPass(*identityOf(other));
    EXPECT_FALSE(record.holdsPass(identity));  // another model's record is not this one's
    record.rememberPass(identity);
    const std::string good = contentsOf(record.file());
    const struct {
        const char* name;
        std::string contents;
    } cases[] = {
        {"empty", ""},
        {"cut short", good.substr(0, good.size() - 9)},
        {"without its last line feed", good.substr(0, good.size() - 1)},
        {"a line more", good + good.substr(good.find("\nfile ") + 1)},
        {"a later version", "dictate model check passed 3" + good.substr(good.find('\n'))},
        {"an earlier version", "dictate model check passed 1" + good.substr(good.find('\n'))},
        {"another model's", contentsOf(otherRecord.file())},
        {"huge", good + std::string(ModelCheckRecord::largestFile, '#')},
    };
    for (const auto& bad : cases) {
        write(record.file(), bad.contents);
        EXPECT_FALSE(record.holdsPass(identity)) << bad.name;
    }
    fs::remove(record.file());
    ASSERT_EQ(::mkfifo(record.file().c_str(), 0600), 0);  // never waited on
    EXPECT_FALSE(record.holdsPass(identity));
    record.rememberPass(identity);  // replaced
    EXPECT_TRUE(record.holdsPass(identity));

    // A pass judged by another helper or library (an upgrade of either) is none.
    const auto helper = state_ / "helper";
    write(helper, "#!/bin/sh\n");
    const auto judge = checkerIdentity(helper);
    ASSERT_TRUE(judge);
    ASSERT_EQ(judge->size(), 3u);
    EXPECT_NE((*judge)[1].path.string().find("libpocketsphinx"), std::string::npos);
    const ModelCheckRecord judged(state_, model, *judge);
    judged.rememberPass(identity);
    EXPECT_TRUE(judged.holdsPass(identity));
    EXPECT_FALSE(record.holdsPass(identity));
    write(helper, "#!/bin/sh\nexit 0\n");
    EXPECT_FALSE(ModelCheckRecord(state_, model, *checkerIdentity(helper)).holdsPass(identity));
    auto upgraded = *judge;
    upgraded[1].changedNanoseconds += 1;
    EXPECT_FALSE(ModelCheckRecord(state_, model, upgraded).holdsPass(identity));
    EXPECT_EQ(checkerIdentity(state_ / "no-helper"), std::nullopt);
    record.rememberPass(identity);

    // Named by a hash, in the state folder: no path becomes part of a file name.
    EXPECT_EQ(record.file().parent_path(), state_);
    EXPECT_NE(record.file(), otherRecord.file());
    EXPECT_EQ(record.file().filename().string().find_first_not_of("model-check0123456789abcdef"),
              std::string::npos);
    EXPECT_EQ(fs::status(state_).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(ModelCheckRecordTest, OnlyAPassOfFilesLeftAloneIsRecordedAndAMatchingOneSkipsTheCheck) {
    const std::atomic<bool> never{false};
    const fs::path packagedParts = embeddedEnglishModel().acousticModel;
    const struct {
        const char* name;
        ModelFiles model;
        bool passes;
        bool recorded;
    } cases[] = {
        {"a good model", linkedModel("good"), true, true},
        {"a good model with a file just copied",
         [&] {
             auto model = linkedModel("copied");
             const auto means = model.acousticModel / "means";
             fs::remove(means);
             fs::copy_file(packagedParts / "means", means);
             return model;
         }(),
         true, false},
        // Every file long unchanged, so that a pass would be recorded.
        {"a damaged model",
         linkedModel("damaged",
                     [&](const fs::path& part) {
                         return part.filename() == "mdef" ? packagedParts / "README" : part;
                     }),
         false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(modelPassesCheck(c.model, state_, never), c.passes) << c.name;
        const ModelCheckRecord record(state_, c.model, checker());
        EXPECT_EQ(fs::exists(record.file()), c.recorded) << c.name;
        if (c.recorded) {
            EXPECT_TRUE(record.holdsPass(*identityOf(c.model))) << c.name;
        }
    }

    // A model whose check would never end (a FIFO for feat.params, which PocketSphinx opens and
    // nobody writes to) passes at once when a pass of exactly its files is remembered: the
    // check does not run.
    auto hanging = linkedModel("hanging");
    fs::remove(hanging.acousticModel / "feat.params");
    ASSERT_EQ(::mkfifo((hanging.acousticModel / "feat.params").c_str(), 0600), 0);
    const ModelCheckRecord record(state_, hanging, checker());
    record.rememberPass(*identityOf(hanging));
    EXPECT_TRUE(modelPassesCheck(hanging, state_, never, 10));
    // Without a state folder, or with any file changed, it runs and is given up.
    EXPECT_FALSE(modelPassesCheck(hanging, std::nullopt, never, 0.5));
    fs::remove(hanging.dictionary);
    fs::copy_file(embeddedEnglishModel().dictionary, hanging.dictionary);
    EXPECT_FALSE(modelPassesCheck(hanging, state_, never, 0.5));
}

TEST_F(ModelCheckRecordTest, AModelWhoseFilesChangeWhileItIsCheckedIsRefused) {
    // feat.params is a FIFO that this test holds open: the check reads its contents from it and
    // then waits for its end, and meanwhile, after the files were first looked at and before the
    // check has passed, the dictionary is replaced.
    auto model = linkedModel("changing");
    const auto featParams = model.acousticModel / "feat.params";
    const std::string params = contentsOf(embeddedEnglishModel().acousticModel / "feat.params");
    fs::remove(featParams);
    ASSERT_EQ(::mkfifo(featParams.c_str(), 0600), 0);
    const int fifo = ::open(featParams.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(::write(fifo, params.data(), params.size()), static_cast<ssize_t>(params.size()));
    const std::atomic<bool> never{false};
    auto check =
        std::async(std::launch::async, [&] { return modelPassesCheck(model, state_, never, 60); });
    while (check.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        int unread = 0;
        ASSERT_EQ(::ioctl(fifo, FIONREAD, &unread), 0);
        if (unread == 0) break;  // read: the check now waits for the end
    }
    fs::remove(model.dictionary);
    fs::copy_file(embeddedEnglishModel().dictionary, model.dictionary);
    ::close(fifo);
    EXPECT_FALSE(check.get());
    EXPECT_FALSE(fs::exists(ModelCheckRecord(state_, model).file()));
}

}  // namespace
