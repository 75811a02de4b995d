#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/speech/engines/pocketsphinx/microphone/LongTermMean.h"

namespace platform::linuxworld::pocketsphinx {

// Where dictate keeps what it learned of each microphone: `$XDG_STATE_HOME/dictate/`, or
// `$HOME/.local/state/dictate/` when that is unset, empty or relative; none when neither is
// absolute. Read from the environment as the base-directory convention has every program do.
std::optional<std::filesystem::path> stateFolder(const char* stateHome, const char* home);
std::optional<std::filesystem::path> stateFolderFromEnvironment();

// The long-term cepstral mean of each microphone for one acoustic model, one small file for
// each pair in the state folder: a few numbers, never sound. A file is named by a hash of the
// microphone's identifier and the model, so that no identifier becomes part of a path, and
// holds both, so that a file of another pair is never taken for this one's. Anything that does
// not read back as a mean of this pair is ignored (and replaced by the next `remember`); a
// folder that cannot be written means no memory. Nothing is ever reported.
class MicrophoneMemory {
  public:
    // Larger files are not read: a real one has about 300 bytes.
    static constexpr std::size_t largestFile = 4096;

    MicrophoneMemory(std::filesystem::path folder, std::string model)
        : folder_(std::move(folder)), model_(std::move(model)) {}

    // The mean last remembered for `microphone`, with `length` coefficients.
    std::optional<LongTermMean> recall(std::string_view microphone, std::size_t length) const;
    // Replaces what is remembered for `microphone`: a new file written beside the old one, then
    // renamed over it, so that a reader finds the old mean or the new one, never part of one.
    void remember(std::string_view microphone, const LongTermMean& mean) const;

    // The file that holds `microphone`'s mean.
    std::filesystem::path fileFor(std::string_view microphone) const;

  private:
    std::string fileNameFor(std::string_view microphone) const;
    std::string contentsFor(std::string_view microphone, const LongTermMean& mean) const;

    std::filesystem::path folder_;
    std::string model_;
};

}  // namespace platform::linuxworld::pocketsphinx
