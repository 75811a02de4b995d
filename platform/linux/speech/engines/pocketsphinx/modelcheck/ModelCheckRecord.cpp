#include "platform/linux/speech/engines/pocketsphinx/modelcheck/ModelCheckRecord.h"

#include <time.h>

#include <string_view>

#include "platform/linux/files/StateFiles.h"
#include "platform/linux/speech/engines/pocketsphinx/modelcheck/ModelCheckLocation.h"
#include "platform/linux/speech/engines/pocketsphinx/modelcheck/ModelTrial.h"

namespace platform::linuxworld::pocketsphinx {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view firstLine = "dictate model check passed 2\n";

// How long the files must have been left alone before a check for their pass to be recorded:
// longer than the coarsest step of file times on Linux, FAT's 2 s.
constexpr std::int64_t settledNanoseconds = 3'000'000'000;

std::int64_t nowNanoseconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

std::string ModelCheckRecord::fileName() const {
    const std::uint64_t hash =
        fnv1a(model_.dictionary.string(),
              fnv1a("\n", fnv1a(model_.languageModel.string(),
                                fnv1a("\n", fnv1a(model_.acousticModel.string())))));
    return "model-check-" + hexadecimal(hash);
}

std::string ModelCheckRecord::contentsFor(const ModelIdentity& identity) const {
    std::string text(firstLine);
    text += "acoustic-model " + escapedField(model_.acousticModel.string()) + "\nlanguage-model " +
            escapedField(model_.languageModel.string()) + "\ndictionary " +
            escapedField(model_.dictionary.string()) + "\n";
    const auto line = [&text](std::string_view kind, const FileIdentity& file) {
        text += std::string(kind) + " " + escapedField(file.path.string()) + " " +
                std::to_string(file.device) + " " + std::to_string(file.inode) + " " +
                std::to_string(file.size) + " " + std::to_string(file.modifiedNanoseconds) + " " +
                std::to_string(file.changedNanoseconds) + "\n";
    };
    for (const auto& file : checker_) line("checker", file);
    for (const auto& file : identity) line("file", file);
    return text;
}

bool ModelCheckRecord::holdsPass(const ModelIdentity& now) const {
    // The record is what this pass would write, byte for byte, or it is no pass.
    const auto contents = readStateFile(file(), largestFile);
    return contents && *contents == contentsFor(now);
}

void ModelCheckRecord::rememberPass(const ModelIdentity& checked) const {
    const std::string contents = contentsFor(checked);
    // One that would not be read back is not written at all.
    if (contents.size() > largestFile) return;
    replaceStateFile(folder_, fileName(), contents);
}

bool modelPassesCheck(const ModelFiles& model, const std::optional<fs::path>& stateFolder,
                      const std::atomic<bool>& abandon, double timeoutSeconds) {
    const std::int64_t lookedAt = nowNanoseconds();
    const auto before = identityOf(model);
    const auto helper = findModelCheck();
    const auto checker = helper ? checkerIdentity(*helper) : std::nullopt;
    std::optional<ModelCheckRecord> record;
    if (stateFolder && before && checker) record.emplace(*stateFolder, model, *checker);
    if (record && record->holdsPass(*before)) return true;

    if (!modelLoadsSafely(model, abandon, timeoutSeconds)) return false;
    // A model whose files cannot all be looked at is loaded as the check found it, unrecorded.
    if (!before) return true;
    if (identityOf(model) != before) return false;
    if (record && lastChangedBefore(*before, lookedAt, settledNanoseconds)) {
        record->rememberPass(*before);
    }
    return true;
}

}  // namespace platform::linuxworld::pocketsphinx
