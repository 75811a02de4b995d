// The real whisper-tiny (DICTATE_TEST_WHISPER_TINY, a snapshot folder; skipped without one),
// copied and cut to nothing while its encoder and OpenBLAS's threads read it: the model's calls
// fail from then on, and the process goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/linux/speech/engines/whisper/TextDecoder.h"
#include "platform/linux/speech/engines/whisper/WhisperModel.h"
#include "tests/unit/WhisperModelFiles.h"

using namespace platform::linuxworld::whisper;
namespace fs = std::filesystem;

TEST(WhisperModelCutShort, TruncatedDuringEncodesEndsThemWithFailureNotACrash) {
    const char* snapshot = std::getenv("DICTATE_TEST_WHISPER_TINY");
    if (!snapshot || !*snapshot) GTEST_SKIP() << "no model in DICTATE_TEST_WHISPER_TINY";
    whisper_files::TemporaryFolder folder;
    for (const char* file : {"config.json", "model.safetensors"}) {
        fs::copy_file(fs::path(snapshot) / file, folder.path() / file);
    }
    std::string refusal;
    auto model = WhisperModel::load(folder.path(), refusal);
    ASSERT_TRUE(model) << refusal;
    const int frames = 2 * model->dimensions().audioPositions;
    const std::vector<float> mel(std::size_t(model->dimensions().melBins) * frames, -0.5f);

    std::atomic<int> started{0};
    int succeeded = 0;
    std::thread worker([&] {
        AudioContext context;
        TextDecoder decoder(*model);
        std::vector<float> logits;
        const std::int32_t start[] = {50258, 50259, 50359, 50363};
        // Until the model is gone: it must be, the file being cut after the second start.
        for (;;) {
            started.fetch_add(1);
            if (!model->encode(mel, frames, context)) return;
            if (!decoder.start(context) || !decoder.feed(start, 3, logits)) return;
            ++succeeded;
        }
    });
    while (started.load() < 2) std::this_thread::yield();
    fs::resize_file(folder.path() / "model.safetensors", 0);
    worker.join();
    EXPECT_TRUE(model->gone());
    EXPECT_GE(succeeded, 1);
    AudioContext context;
    EXPECT_FALSE(model->encode(mel, frames, context));
}
