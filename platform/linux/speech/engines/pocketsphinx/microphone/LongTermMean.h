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

    // What a remembered mean weighs at most when a session starts, 1 s of speech: the sound may
    // have changed since (the input volume, another microphone behind the same name), and the
    // first utterance then moves the mean most of the way to the sound as it is now.
    static constexpr double rememberedFrames = 100;
    // How far from the model's starting mean a coefficient of a remembered mean may lie: energy
    // (the first) by about 40 dB of input volume, the others by half again the most measured.
    static constexpr double farthestEnergy = 40;
    static constexpr double farthestShape = 30;
    // An utterance of at least `changeFrames` whose energy lies this far from the mean's (about
    // 20 dB) shows the sound changed under a running session (the input volume turned, another
    // microphone behind the name): the mean then weighs no more than a remembered one before it.
    static constexpr double changedEnergy = 20;
    static constexpr double changeFrames = 100;

    std::vector<double> mean;
    double frames = 0;  // of speech behind the mean; 0 for the model's starting mean

    // Takes in one utterance's frames; sums of another length are ignored.
    void add(const CepstralSums& utterance);
    // The mean with the frames of an utterance so far taken in, what it would be at its end.
    std::vector<double> with(const CepstralSums& utterance) const;
    // Whether the utterance so far is to be heard with `with` rather than with the mean it
    // started from: while the mean weighs little, or once the utterance shows a changed sound.
    bool followedBy(const CepstralSums& utterance) const;
    // Whether every coefficient lies near enough to `start`'s (the same length) to be a
    // microphone's: one farther off was not learned from speech, and would leave it deaf.
    bool near(const std::vector<double>& start) const;

  private:
    bool changedBy(const CepstralSums& utterance) const;
};

}  // namespace platform::linuxworld::pocketsphinx
