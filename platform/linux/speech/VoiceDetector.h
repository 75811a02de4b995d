#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::linuxworld {

// Whether a stretch of 16 kHz audio holds speech, by the energy of 10-ms frames against a
// noise floor that follows the quietest sound, and that a steady sound sets at once. Speech
// starts after a few loud frames, and ends after `pauseFrames` quiet ones, or at once when all
// of it so far was a steady sound. It knows nothing of any engine.
class VoiceDetector {
  public:
    static constexpr std::size_t frameSamples = 160;
    // A frame this far over the noise floor, and over `quietestDb` of full scale, is loud.
    static constexpr double overFloorDb = 9;
    static constexpr double quietestDb = -50;
    // How fast the floor rises towards louder sound: dB per frame.
    static constexpr double floorRiseDb = 0.02;
    static constexpr std::size_t onsetFrames = 3;   // loud frames in a row that start speech
    static constexpr std::size_t pauseFrames = 50;  // quiet frames in a row that end it
    // A sound whose frames stay within `steadySpreadDb` of each other for `steadyFrames` is
    // steady, as noise is and speech never is: it becomes the floor (bench/README.md).
    static constexpr std::size_t steadyFrames = 100;
    static constexpr double steadySpreadDb = 5;

    // Hears more audio; any length.
    void hear(std::span<const std::int16_t> samples);
    bool inSpeech() const { return inSpeech_; }
    // Frames heard since speech last started (0 when never): where it started is `framesHeard()
    // - framesSinceOnset()`, counting the onset frames.
    std::size_t framesSinceOnset() const { return sinceOnset_; }
    std::size_t framesHeard() const { return frames_; }
    // Quiet frames in a row up to now.
    std::size_t quietFrames() const { return quietRun_; }
    // How often speech ended because all of it was a steady sound: noise, not speech.
    std::size_t steadyOnsets() const { return steadyOnsets_; }
    // Forgets the speech state but keeps the noise floor.
    void reset();
    // Speech goes on from here: audio from inside speech comes next (heard again, as an engine
    // hears what it cut off an utterance). In speech, with no loud or quiet frames counted yet,
    // and too long to be taken back as a steady sound.
    void goOnInSpeech();

  private:
    void frame(double meanSquare);
    // The last steadyFrames frames' quietest level, when they are steady.
    bool steadyLevel(double& quietest) const;

    std::vector<std::int16_t> partial_;
    double floorDb_ = 0;
    bool floorKnown_ = false;
    bool inSpeech_ = false;
    std::size_t loudRun_ = 0, quietRun_ = 0, sinceOnset_ = 0, frames_ = 0, steadyOnsets_ = 0;
    std::array<double, steadyFrames> recentDb_{};  // a ring, the frame at frames_ % steadyFrames
};

}  // namespace platform::linuxworld
