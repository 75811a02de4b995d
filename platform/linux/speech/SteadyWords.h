#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/speech/SpeechEngine.h"

namespace platform::linuxworld {

// Which of the engine's words a growing text shows. An engine's best guess changes with almost
// every piece of audio it hears, mostly in its last words, and an editor turns each growing text
// into an edit: shown as they come, the words would flicker in and out. So a word is shown only
// once it is steady: it and every word before it have stayed the same in the engine's guesses
// for `holdSeconds` of audio, and the engine places its end at least `behindSeconds` before the
// present. A word once shown stays, also when the engine's guess changes, unless the guess keeps
// to the change for `holdSeconds`: then the engine truly revised it, and the growing text takes
// the words back to where they differ. Knows nothing of any engine; one utterance at a time.
class SteadyWords {
  public:
    struct Rule {
        double holdSeconds;
        double behindSeconds;
    };
    // Chosen on the test clips (bench/README.md): about one word revised for every twenty
    // settled, where showing every guess revised four, and a word shown for good about 0.3 s
    // after it was said. Holding for less lets through the guesses that flip back within a
    // fifth of a second; the end's distance from the present keeps back the word being said.
    static constexpr Rule measuredRule{.holdSeconds = 0.22, .behindSeconds = 0.08};

    explicit SteadyWords(Rule rule = measuredRule) : rule_(rule) {}

    // The engine's guess once it has heard `heardSeconds` of the utterance (the seconds its word
    // ends count in); gives the words to show now.
    const std::vector<std::string>& hear(const std::vector<HeardWord>& words, double heardSeconds);

    // The words shown so far.
    const std::vector<std::string>& shown() const { return shown_; }

    // A new utterance begins: nothing is shown, nothing was guessed.
    void reset();

  private:
    // How many of `words`, from the first, are steady at `now`.
    std::size_t steadyCount(const std::vector<HeardWord>& words, double now) const;

    const Rule rule_;
    std::vector<std::string> guessed_;  // the engine's last guess
    std::vector<double> sameSince_;     // for each of its words, since when it and those before
                                        // it have stayed the same
    std::vector<std::string> shown_;
    std::optional<double> differsSince_;  // since when the guesses differ from a shown word
};

}  // namespace platform::linuxworld
