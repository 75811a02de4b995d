/*
 * Puts the model through one complete utterance of generated noise; surviving the calls is the
 * test, so no decoded text is asked for.
 */
#include "platform/linux/speech/engines/pocketsphinx/modelcheck/ModelCheck.h"

#include <cstdint>
#include <vector>

#include "platform/linux/speech/engines/pocketsphinx/Decoder.h"

namespace platform::linuxworld::pocketsphinx {

bool checkModel(const ModelFiles& model) {
    auto decoder = Decoder::loadForTrial(model);
    if (!decoder) return false;
    std::vector<std::int16_t> noise(Decoder::sampleRate / 3);
    std::uint32_t state = 12345;
    for (auto& sample : noise) {
        state = state * 1664525u + 1013904223u;
        // The shifted value is 0 to 65535, so samples run from -1000 to 999.
        sample = static_cast<std::int16_t>(static_cast<std::int32_t>(state >> 16) % 2000 - 1000);
    }
    decoder->startUtterance();
    decoder->process(noise);
    decoder->endUtterance();
    return true;
}

}  // namespace platform::linuxworld::pocketsphinx
