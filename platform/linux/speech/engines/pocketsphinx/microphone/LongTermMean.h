#pragma once

#include <vector>

#include "platform/linux/speech/engines/pocketsphinx/Decoder.h"

namespace platform::linuxworld::pocketsphinx {

// The cepstral mean of all the speech heard on one microphone, utterance after utterance and
// session after session. Each utterance starts from it: measured on recorded speech, it suits
// a microphone and its user better than the model's starting mean (right for one recording
// only) or the mean of the last few seconds, which PocketSphinx would use.
struct LongTermMean {
    // Frames of speech the mean weighs at most, 10 minutes of them: past that, older speech
    // counts for less, so that a microphone moved to another room is learned anew.
    static constexpr double mostFrames = 60000;

    std::vector<double> mean;
    double frames = 0;  // of speech behind the mean; 0 for the model's starting mean

    // Takes in one utterance's frames; sums of another length are ignored.
    void add(const CepstralSums& utterance);
};

}  // namespace platform::linuxworld::pocketsphinx
