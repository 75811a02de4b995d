/*
 * Keeps a frame-weighted average of cepstral vectors. `add` folds an utterance in for good, while
 * `with` does so on a copy, so an utterance under way can be tried again and again without being
 * counted twice.
 */
#include "platform/linux/speech/engines/pocketsphinx/microphone/LongTermMean.h"

#include <algorithm>
#include <cmath>

namespace platform::linuxworld::pocketsphinx {

void LongTermMean::add(const CepstralSums& utterance) {
    if (utterance.frames <= 0 || utterance.sum.size() != mean.size()) return;
    const double weight = changedBy(utterance) ? std::min(frames, rememberedFrames) : frames;
    // Leaves room for the utterance under the cap: with 59900 frames behind the mean and 500 new
    // ones, the old mean weighs 59500 and the total is 60000.
    const double kept = std::min(weight, mostFrames - std::min(utterance.frames, mostFrames));
    const double total = kept + utterance.frames;
    for (std::size_t i = 0; i < mean.size(); ++i) {
        mean[i] = (mean[i] * kept + utterance.sum[i]) / total;
    }
    frames = std::min(total, mostFrames);
}

bool LongTermMean::changedBy(const CepstralSums& utterance) const {
    return !mean.empty() && utterance.sum.size() == mean.size() &&
           utterance.frames >= changeFrames &&
           std::fabs(utterance.sum[0] / utterance.frames - mean[0]) > changedEnergy;
}

bool LongTermMean::followedBy(const CepstralSums& utterance) const {
    return (frames > 0 && frames <= rememberedFrames) || changedBy(utterance);
}

std::vector<double> LongTermMean::with(const CepstralSums& utterance) const {
    LongTermMean after = *this;
    after.add(utterance);
    return std::move(after.mean);
}

bool LongTermMean::near(const std::vector<double>& start) const {
    if (start.size() != mean.size()) return false;
    for (std::size_t i = 0; i < mean.size(); ++i) {
        // Written as a negated `<=` so that a NaN, which fails every comparison, counts as too
        // far.
        if (!(std::fabs(mean[i] - start[i]) <= (i == 0 ? farthestEnergy : farthestShape)))
            return false;
    }
    return true;
}

}  // namespace platform::linuxworld::pocketsphinx
