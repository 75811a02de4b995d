#include "platform/linux/speech/engines/pocketsphinx/microphone/LongTermMean.h"

#include <algorithm>

namespace platform::linuxworld::pocketsphinx {

void LongTermMean::add(const CepstralSums& utterance) {
    if (utterance.frames <= 0 || utterance.sum.size() != mean.size()) return;
    const double kept = std::min(frames, mostFrames - std::min(utterance.frames, mostFrames));
    const double total = kept + utterance.frames;
    for (std::size_t i = 0; i < mean.size(); ++i) {
        mean[i] = (mean[i] * kept + utterance.sum[i]) / total;
    }
    frames = std::min(total, mostFrames);
}

}  // namespace platform::linuxworld::pocketsphinx
