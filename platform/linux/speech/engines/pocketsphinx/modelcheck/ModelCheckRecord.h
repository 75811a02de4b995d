#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/linux/speech/engines/pocketsphinx/ModelLocation.h"
#include "platform/linux/speech/engines/pocketsphinx/modelcheck/ModelIdentity.h"

namespace platform::linuxworld::pocketsphinx {

// A model that passed the model check, remembered in the state folder with the identity of every
// file it was checked with, so that a later session on the same, unchanged files loads it at once
// instead of spending a second of CPU on the check before its first words. One small file per
// model, named by a hash of its three paths so that no path becomes part of a file name, holding
// the paths and each file's identity: nothing of what the files say, no sound. Anything that does
// not read back as a pass of exactly these files (another model's record, a garbled or cut one,
// any file changed, added or gone since) is no pass, and only a pass is ever written.
class ModelCheckRecord {
  public:
    // Larger files are not read: a real one has a line of about 150 bytes per file of the model.
    static constexpr std::size_t largestFile = 64 * 1024;

    // `checker`: what judges the model (`checkerIdentity`); a pass judged by other files is none.
    ModelCheckRecord(std::filesystem::path folder, ModelFiles model, ModelIdentity checker = {})
        : folder_(std::move(folder)), model_(std::move(model)), checker_(std::move(checker)) {}

    // Whether the model passed the check with its files as `now` finds them.
    bool holdsPass(const ModelIdentity& now) const;
    // Remembers that the model passed with its files as `checked` found them: a new file written
    // beside the old one, then renamed over it.
    void rememberPass(const ModelIdentity& checked) const;

    // The file that holds the record.
    std::filesystem::path file() const { return folder_ / fileName(); }

  private:
    std::string fileName() const;
    std::string contentsFor(const ModelIdentity& identity) const;

    std::filesystem::path folder_;
    ModelFiles model_;
    ModelIdentity checker_;
};

// Whether `model`, not the packaged one, may be loaded in this process: it passed the check in an
// earlier session and none of its files has changed since, or it passes `modelLoadsSafely` now
// with none of them changing meanwhile (what passed may not be what is there otherwise). A pass
// in the helper is recorded in `stateFolder`, with what judged it, when there is one and the files
// had been left alone for a while before, so that a change during the check cannot hide behind the
// step of the file times; at once, so that a session stopped before the model has loaded still
// leaves it for the next one. False as well when the helper is missing, even when it need not run:
// an installation behaves the same whichever sessions came before.
bool modelPassesCheck(const ModelFiles& model,
                      const std::optional<std::filesystem::path>& stateFolder,
                      const std::atomic<bool>& abandon, double timeoutSeconds = 20);

}  // namespace platform::linuxworld::pocketsphinx
