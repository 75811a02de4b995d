/*
 * Stores one microphone's mean as a short text file and reads it back strictly. `remember` builds
 * the text with `contentsFor` and replaces the file; `recall` takes the same lines apart in the
 * same order and gives up at the first thing that does not fit. The two have to change together,
 * and a change of format needs another first line, so that older files are refused rather than
 * misread.
 */
#include "platform/linux/speech/engines/pocketsphinx/microphone/MicrophoneMemory.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/linux/files/StateFiles.h"

namespace platform::linuxworld::pocketsphinx {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view firstLine = "dictate cepstral mean 1";
// Each file is named this, `-` and the hash; its temporary file is `.`, this, `-` and six random
// characters.
constexpr std::string_view fileStem = "cepstral-mean";
// Cepstral coefficients of speech lie well within this; a file beyond it was not written here.
constexpr double largestCoefficient = 200;

std::optional<fs::path> absolute(const char* entry) {
    if (!entry || *entry != '/') return std::nullopt;
    return fs::path(entry);
}

// Takes the next line off `rest` and returns what follows the name and one space: `frames 250`
// read as "frames" gives `250`. The line is used up even when its name does not match, so a caller
// cannot try another name on it.
std::optional<std::string_view> field(std::string_view& rest, std::string_view name) {
    const auto end = rest.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    if (line.size() <= name.size() || line.substr(0, name.size()) != name ||
        line[name.size()] != ' ') {
        return std::nullopt;
    }
    return line.substr(name.size() + 1);
}

// The whole text has to be one finite number: `1.5x`, an empty text, `inf` and `nan` are all
// refused.
std::optional<double> number(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Without a precision, `to_chars` gives the shortest text that reads back as the same double,
// whatever the locale. That takes at most 24 characters, so 32 are enough.
std::string written(double value) {
    std::array<char, 32> text{};
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() ? std::string(text.data(), end) : std::string("0");
}

}  // namespace

std::optional<fs::path> stateFolder(const char* stateHome, const char* home) {
    if (const auto base = absolute(stateHome)) return *base / "dictate";
    if (const auto user = absolute(home)) return *user / ".local" / "state" / "dictate";
    return std::nullopt;
}

std::optional<fs::path> stateFolderFromEnvironment() {
    return stateFolder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
}

std::string MicrophoneMemory::fileNameFor(std::string_view microphone) const {
    // The newline between the two keeps pairs such as "ab" with "c" and "a" with "bc" from hashing
    // the same bytes. Another order or separator would give new names, and the means already
    // stored would no longer be found.
    return std::string(fileStem) + "-" + hexadecimal(fnv1a(model_, fnv1a("\n", fnv1a(microphone))));
}

fs::path MicrophoneMemory::fileFor(std::string_view microphone) const {
    return folder_ / fileNameFor(microphone);
}

std::string MicrophoneMemory::contentsFor(std::string_view microphone,
                                          const LongTermMean& mean) const {
    std::string text(firstLine);
    text += "\nmicrophone " + escapedField(microphone) + "\nmodel " + escapedField(model_) +
            "\nframes " + written(mean.frames) + "\nmean";
    // Each value brings its own leading space, so a mean without coefficients leaves a bare
    // `mean`, which `field` refuses on reading.
    for (const double value : mean.mean) text += " " + written(value);
    text += "\n";
    return text;
}

std::optional<LongTermMean> MicrophoneMemory::recall(std::string_view microphone,
                                                     std::size_t length) const {
    const auto contents = readStateFile(fileFor(microphone), largestFile);
    if (!contents || length == 0) return std::nullopt;
    std::string_view rest = *contents;
    // The newline is compared too, so that a first line ending in 10 does not pass for one ending
    // in 1. `substr` stops at the end of a shorter file, which then simply differs.
    if (rest.substr(0, firstLine.size() + 1) != std::string(firstLine) + "\n") return std::nullopt;
    rest.remove_prefix(firstLine.size() + 1);
    const auto heardOn = field(rest, "microphone");
    const auto model = field(rest, "model");
    const auto frames = field(rest, "frames");
    const auto values = field(rest, "mean");
    // Both identifiers are compared in their escaped form, so nothing has to be unescaped.
    // Anything left after the `mean` line rules the file out.
    if (!heardOn || *heardOn != escapedField(microphone) || !model ||
        *model != escapedField(model_) || !frames || !values || !rest.empty()) {
        return std::nullopt;
    }
    LongTermMean mean;
    const auto count = number(*frames);
    // A count of 0 would stand for the model's own starting mean, which is nothing learned.
    if (!count || *count < 1 || *count > LongTermMean::mostFrames) return std::nullopt;
    mean.frames = *count;
    std::string_view list = *values;
    // Stops after one value too many: with a `length` of 13, a list of 5000 is given up at the
    // 14th, and the check after the loop refuses it.
    while (!list.empty() && mean.mean.size() <= length) {
        const auto space = list.find(' ');
        const auto value = number(list.substr(0, space));
        if (!value || std::fabs(*value) > largestCoefficient) return std::nullopt;
        mean.mean.push_back(*value);
        list = space == std::string_view::npos ? std::string_view() : list.substr(space + 1);
    }
    if (!list.empty() || mean.mean.size() != length) return std::nullopt;
    return mean;
}

void MicrophoneMemory::remember(std::string_view microphone, const LongTermMean& mean) const {
    const std::string contents = contentsFor(microphone, mean);
    // An identifier so long that its file would not be read back is not remembered at all.
    if (contents.size() > largestFile) return;
    replaceStateFile(folder_, fileNameFor(microphone), contents, fileStem);
}

}  // namespace platform::linuxworld::pocketsphinx
