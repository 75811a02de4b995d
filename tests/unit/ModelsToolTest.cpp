// dictate-models' readings of outside text: the hub clients' variables and a model card's
// licence; and what it says of a model too slow for this machine.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/dictate-models/Calibration.h"
#include "platform/linux/dictate-models/HubSettings.h"
#include "platform/linux/dictate-models/Licence.h"
#include "platform/linux/speech/engines/whisper/Blas.h"
#include "platform/linux/speech/engines/whisper/WhisperEngine.h"

using namespace dictatemodels;

namespace {

// Runs tables of awkward text through the parsers and compares each result with the expected
// value, falling back to a default or "unknown" where the text is unusable. The calibration tests
// then check the warning's wording and the measured rate, the latter against the thread count that
// the BLAS library holds for the whole process.
TEST(ModelsSettings, TimeoutsAreSaneWhateverTheVariableSays) {
    struct Case {
        const char* text;
        long seconds;
    };
    // Fractions round up, so 0.2 becomes 1 and not 0. Zero, negative, non-finite and partly
    // numeric texts give the fallback of 10, as does 1e400, which is too large for a double. Large
    // finite values are capped at 86400, one day.
    const Case cases[] = {
        {nullptr, 10},
        {"", 10},
        {"20", 20},
        {"0.2", 1},
        {"2.5", 3},
        {"0", 10},
        {"-5", 10},
        {"ten", 10},
        {"5s", 10},
        {"nan", 10},
        {"inf", 10},
        {"1e400", 10},
        {"1500000000", 86400},
        {" 7 ", 7},
        {"86400", 86400},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(timeoutSeconds(c.text, 10), c.seconds) << (c.text ? c.text : "(unset)");
    }
    for (const char* yes : {"1", "true", "TRUE", "yes", "On"}) EXPECT_TRUE(isTrue(yes)) << yes;
    for (const char* no : {"", "0", "false", "no", "off", "2"}) EXPECT_FALSE(isTrue(no)) << no;
    EXPECT_FALSE(isTrue(nullptr));
}

TEST(ModelsLicence, ComesFromTheCardsFrontMatterAlone) {
    struct Case {
        std::string card;
        std::string licence;
    };
    // Line ends may be CRLF and quotes are stripped. A key after the closing dashes is body text
    // and does not count. An escape character is refused because the licence could otherwise drive
    // a terminal it is printed on.
    const Case cases[] = {
        {"---\nlanguage: en\nlicense: apache-2.0\n---\n# Whisper\n", "apache-2.0"},
        {"---\r\nlicense: mit\r\n---\r\n", "mit"},
        {"---\nlicense: \"cc-by-4.0\"\n---\n", "cc-by-4.0"},
        {"---\nlanguage: en\n---\nlicense: mit\n", "unknown"},
        {"# no front matter\nlicense: mit\n", "unknown"},
        {"", "unknown"},
        {"---\nlicense:\n---\n", "unknown"},
        {"---\nlicense: mit\x1b[2J\n---\n", "unknown"},
        {"---\nlicense: " + std::string(65, 'a') + "\n---\n", "unknown"},
        {"---\nlicense: two words\n---\n", "unknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(licenceOfCard(c.card), c.licence) << c.card;
}

TEST(ModelsCalibration, TheSlowModelWarningIsWholeForTheLongestId) {
    // 96 + 1 + 96 = 193 characters; finding the id and the closing words shows that nothing was
    // cut off.
    const std::string id = std::string(96, 'a') + "/" + std::string(96, 'b');
    const auto warning = liveWarning(id, 100, {1, 1});
    ASSERT_TRUE(warning);
    EXPECT_NE(warning->find(id), std::string::npos) << *warning;
    EXPECT_NE(warning->find("1 gigaflops on 1 thread,"), std::string::npos) << *warning;
    EXPECT_TRUE(warning->ends_with("words will lag")) << *warning;
    // With the figures swapped, 1 against a rate of 100, there is nothing to warn about.
    EXPECT_FALSE(liveWarning(id, 1, {100, 1}));
}

TEST(ModelsCalibration, TheRateIsTakenOnTheThreadsOfAGrowingDecode) {
    namespace whisper = platform::linuxworld::whisper;
    const auto* blas = whisper::blasLibrary();
    if (blas == nullptr) GTEST_SKIP() << "no OpenBLAS";
    // As a loaded model leaves the library: the settling decodes' threads.
    const int before = whisper::limitBlasThreads();
    const MachineRate rate = measuredRate();
    EXPECT_GT(rate.gigaflops, 0);
    EXPECT_EQ(rate.threads, whisper::WhisperEngine::growingThreads);
    // Measuring runs on growingThreads, so the earlier count has to be put back for whatever
    // decodes next.
    EXPECT_EQ(blas->openblas_get_num_threads(), before);
}

}  // namespace
