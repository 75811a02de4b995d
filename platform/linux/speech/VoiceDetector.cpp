/*
 * Cuts incoming samples into frames, measures each one's energy and turns the levels into a speech
 * state. Samples short of a frame wait for the next call. Each full frame first moves the noise
 * floor and is then judged against it, and runs of loud or quiet frames switch the state.
 */
#include "platform/linux/speech/VoiceDetector.h"

#include <algorithm>
#include <cmath>

namespace platform::linuxworld {

void VoiceDetector::hear(std::span<const std::int16_t> samples) {
    while (!samples.empty()) {
        const std::size_t take = std::min(samples.size(), frameSamples - partial_.size());
        partial_.insert(partial_.end(), samples.begin(), samples.begin() + take);
        samples = samples.subspan(take);
        if (partial_.size() < frameSamples) break;
        double sum = 0;
        for (const auto s : partial_) sum += static_cast<double>(s) * s;
        partial_.clear();
        frame(sum / frameSamples / (32768.0 * 32768.0));
    }
}

void VoiceDetector::frame(double meanSquare) {
    ++frames_;
    if (inSpeech_) ++sinceOnset_;
    // The small term keeps the logarithm finite: an all-zero frame gives -120 dB.
    const double db = 10 * std::log10(meanSquare + 1e-12);
    recentDb_[frames_ % steadyFrames] = db;
    double steady = 0;
    if (steadyLevel(steady) && steady > floorDb_) {
        // The current frame lies at most 5 dB over this new floor, short of the 9 that make it
        // loud, so speech taken back below can't restart on it.
        floorDb_ = steady;
        // Speech that was this steady sound all along was never speech.
        if (inSpeech_ && sinceOnset_ <= steadyFrames) {
            inSpeech_ = false;
            sinceOnset_ = 0;
            ++steadyOnsets_;
        }
    } else if (!floorKnown_ || db < floorDb_) {
        floorDb_ = db;
        floorKnown_ = true;
    } else {
        // With 100 frames a second, the floor climbs at most 2 dB a second here.
        floorDb_ = std::min(db, floorDb_ + floorRiseDb);
    }
    // The floor never counts digital silence: a pause between words rarely falls below this.
    floorDb_ = std::max(floorDb_, quietestDb - overFloorDb);
    const bool loud = db > floorDb_ + overFloorDb && db > quietestDb;
    loudRun_ = loud ? loudRun_ + 1 : 0;
    quietRun_ = loud ? 0 : quietRun_ + 1;
    if (!inSpeech_ && loudRun_ >= onsetFrames) {
        inSpeech_ = true;
        sinceOnset_ = onsetFrames;
    } else if (inSpeech_ && quietRun_ >= pauseFrames) {
        inSpeech_ = false;
    }
}

bool VoiceDetector::steadyLevel(double& quietest) const {
    // Until the ring is full, its unwritten zeros would count as levels.
    if (frames_ < steadyFrames) return false;
    const auto [low, high] = std::minmax_element(recentDb_.begin(), recentDb_.end());
    quietest = *low;
    return *high - *low <= steadySpreadDb;
}

void VoiceDetector::goOnInSpeech() {
    partial_.clear();
    inSpeech_ = true;
    loudRun_ = quietRun_ = 0;
    // One past the limit `frame` tests, so a steady stretch can't take this speech back.
    sinceOnset_ = std::max(sinceOnset_, steadyFrames + 1);
}

void VoiceDetector::reset() {
    inSpeech_ = false;
    loudRun_ = quietRun_ = sinceOnset_ = 0;
}

}  // namespace platform::linuxworld
