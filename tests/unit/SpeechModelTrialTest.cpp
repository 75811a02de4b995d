// The model trial's helper process: a load that hangs is given up, its helper killed and reaped,
// and a parent that ignores SIGCHLD still learns how the helper ended.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>
#include <thread>

#include "platform/linux/speech/engines/pocketsphinx/ModelLocation.h"
#include "platform/linux/speech/engines/pocketsphinx/modelcheck/ModelTrial.h"

namespace fs = std::filesystem;
using namespace platform::linuxworld::pocketsphinx;
using namespace std::chrono_literals;

namespace {

// The embedded model with a FIFO for feat.params: PocketSphinx opens it while loading, and with
// nobody at the other end that open never returns.
class HangingModel {
  public:
    HangingModel() {
        const auto embedded = embeddedEnglishModel();
        fs::create_directories(root_ / "acoustic-model");
        for (const auto& part : fs::directory_iterator(embedded.acousticModel)) {
            if (part.path().filename() == "feat.params") continue;
            fs::create_symlink(part.path(), root_ / "acoustic-model" / part.path().filename());
        }
        EXPECT_EQ(::mkfifo((root_ / "acoustic-model" / "feat.params").c_str(), 0600), 0);
        files = {root_ / "acoustic-model", embedded.languageModel, embedded.dictionary};
    }
    ~HangingModel() { fs::remove_all(root_); }

    ModelFiles files;

  private:
    fs::path root_ = fs::temp_directory_path() / ("dictate-hanging-" + std::to_string(::getpid()));
};

bool noChildLeft() {
    return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

TEST(SpeechModelTrialTest, AHangingTrialIsGivenUpWhenAbandonedOrLateAndItsHelperReaped) {
    struct Case {
        const char* name;
        std::chrono::milliseconds abandonAfter;  // 0: never
        double timeoutSeconds;
    };
    const Case cases[] = {{"abandoned", 300ms, 60}, {"late", 0ms, 0.5}};
    const HangingModel model;
    for (const auto& c : cases) {
        std::atomic<bool> abandon{false};
        auto trial = std::async(std::launch::async, [&] {
            return modelLoadsSafely(model.files, abandon, c.timeoutSeconds);
        });
        if (c.abandonAfter.count()) {
            std::this_thread::sleep_for(c.abandonAfter);
            abandon = true;
        }
        ASSERT_EQ(trial.wait_for(30s), std::future_status::ready) << c.name;
        EXPECT_FALSE(trial.get()) << c.name;
        EXPECT_TRUE(noChildLeft()) << c.name;
    }
}

TEST(SpeechModelTrialTest, AGoodModelPassesAlsoWhenChildSignalsWereIgnored) {
    std::signal(SIGCHLD, SIG_IGN);
    const std::atomic<bool> never{false};
    EXPECT_TRUE(modelLoadsSafely(embeddedEnglishModel(), never));
    EXPECT_TRUE(noChildLeft());
    std::signal(SIGCHLD, SIG_DFL);
}

}  // namespace
