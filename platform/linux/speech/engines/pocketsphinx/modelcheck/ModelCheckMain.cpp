// dictate-model-check PARENT-PID ACOUSTIC-MODEL LANGUAGE-MODEL DICTIONARY
//
// Loads a speech model and decodes a little noise with it, for `dictate`, which starts this
// before it loads the model itself: PocketSphinx exits or crashes on some damaged model files,
// and here that ends only this process. Exits 0 when the model survived, 1 when it did not or
// the parent is gone, 64 on a wrong command line. Writes nothing anywhere.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/linux/speech/engines/pocketsphinx/SpeechLogging.h"
#include "platform/linux/speech/engines/pocketsphinx/modelcheck/ModelCheck.h"

namespace {

constexpr int exitUsage = 64;

bool isDecimal(std::string_view text) {
    if (text.empty() || text.size() > 10) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Nobody would wait for the answer, and the load costs a core and 100 MB: die with the
    // parent, and check that it did not die before the request took effect.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc != 5 || !isDecimal(argv[1])) return exitUsage;
    if (std::to_string(::getppid()) != argv[1]) return EXIT_FAILURE;

    platform::linuxworld::pocketsphinx::silenceDecoderLogging();
    const bool survived = platform::linuxworld::pocketsphinx::checkModel(
        {.acousticModel = argv[2], .languageModel = argv[3], .dictionary = argv[4]});
    // The kernel reclaims the loaded model faster than freeing it would.
    ::_exit(survived ? EXIT_SUCCESS : EXIT_FAILURE);
}
