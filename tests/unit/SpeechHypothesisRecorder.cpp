// Writes the guesses PocketSphinx makes while it hears a recording, as the speech worker asks for
// them, for the steady-words tests to replay: raw 16 kHz mono 16-bit audio in (the file named
// first), one line for each guess that differs from the one before, the seconds heard and each
// word with where it ends, and each utterance's final words once a pause ends it.
//
//   speech_hypothesis_recorder clip.raw >> tests/unit/fixtures/hypotheses.txt
#include <iostream>
#include <vector>

#include "platform/linux/speech/SoxrLibrary.h"
#include "platform/linux/speech/engines/pocketsphinx/ModelLocation.h"
#include "platform/linux/speech/engines/pocketsphinx/PocketSphinxEngine.h"
#include "tests/unit/TestAudio.h"

using namespace platform::linuxworld;

int main(int argc, char** argv) {
    if (argc != 2) return 64;
    const auto samples = testaudio::samplesOf(argv[1]);

    std::atomic<bool> abandon{false};
    const auto engine = pocketsphinx::engineFor(pocketsphinx::embeddedEnglishModel())(abandon);
    if (!engine) return 1;
    engine->reset();
    // As capture delivers it: 20 ms at a time.
    constexpr std::size_t step = 320;
    std::vector<HeardWord> last;
    bool wasInSpeech = false;
    bool open = false;
    std::cout.precision(2);
    std::cout << std::fixed;
    const auto endUtterance = [&] {
        std::cout << "heard " << engine->utteranceSeconds() << "\n";
        std::cout << "settled " << engine->endUtterance() << "\n";
        engine->reset();
        last.clear();
        open = false;
    };
    for (std::size_t at = 0; at < samples.size(); at += step) {
        engine->hear({samples.data() + at, std::min(step, samples.size() - at)});
        auto words = engine->partialWords();
        if (words != last) {
            if (!open) std::cout << "utterance\n";
            open = true;
            std::cout << engine->utteranceSeconds();
            for (const auto& word : words)
                std::cout << ' ' << word.spelling << '/' << word.endSeconds;
            std::cout << "\n";
            last = std::move(words);
        }
        const bool inSpeech = engine->inSpeech();
        if (wasInSpeech && !inSpeech && open) endUtterance();
        wasInSpeech = inSpeech;
    }
    if (open) endUtterance();
    return 0;
}
