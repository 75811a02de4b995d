#pragma once

#include <cstdint>
#include <span>

namespace platform::linuxworld {

// How long the sound has stayed well below the loudest of the speech it follows. The voice
// detector ends an utterance only after half a second of pause; once the sound has been quiet
// for part of that, the end is near, and the worker wakes for every capture fragment so that the
// pause is noticed, and the settled text follows, as soon as its last fragment has come.
class TrailingQuiet {
  public:
    // A fragment this far below the loudest one of the speech counts as quiet.
    static constexpr double belowLoudestDb = 20;

    // The next piece of the speech's sound, at `sampleRate`.
    void hear(std::span<const std::int16_t> samples, std::uint32_t sampleRate);
    // The speech is over: the next one is measured afresh.
    void reset();
    // Seconds of quiet since the last louder piece.
    double seconds() const { return seconds_; }

  private:
    double loudest_ = 0;  // mean square of the loudest piece
    double seconds_ = 0;
};

}  // namespace platform::linuxworld
