/*
 * Keeps a long-term cepstral mean for each pair of microphone and model in a small text file in
 * the state folder. remember writes the text from contentsFor to a temporary file and renames it
 * into place; recall reads the file that fileFor names and accepts it only if its lines have the
 * expected form and name the same microphone and model. Writing and reading share the escaping,
 * the field names and their order, so these must change together. Failures are silent: recall
 * returns nothing, and remember leaves an earlier file in place.
 */
#include "platform/linux/speech/pocketsphinx/MicrophoneMemory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform::linuxworld::pocketsphinx {

namespace fs = std::filesystem;

namespace {

// recall compares this line whole, so changing it makes recall refuse the files written before.
constexpr std::string_view firstLine = "dictate cepstral mean 1";
// Cepstral coefficients of speech lie well within this; a file beyond it was not written here.
constexpr double largestCoefficient = 200;

// A null, empty or relative entry counts as not set.
std::optional<fs::path> absolute(const char* entry) {
    if (!entry || *entry != '/') return std::nullopt;
    return fs::path(entry);
}

// An identifier as one line of the file: bytes outside printable ASCII, spaces and `%` as %XX.
std::string escaped(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    // `Mic 5%` becomes `Mic%205%25`. Escaping `%` itself keeps two identifiers from sharing one
    // escaped form, and escaping newlines keeps an identifier on its line.
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7f && c != '%') {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        }
    }
    return out;
}

// Passing an earlier result as `hash` continues it, as if the texts had been joined.
std::uint64_t fnv1a(std::string_view text, std::uint64_t hash = 14695981039346656037u) {
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211u;
    }
    return hash;
}

std::optional<std::string> readSmallFile(const fs::path& path, std::size_t largest) {
    // Never waits: a FIFO or a device put there opens without blocking and is refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> contents;
    struct stat facts {};
    // The checks are made on the open descriptor, so they concern the very file that is read
    // below, even if the path is replaced meanwhile.
    if (::fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode) &&
        static_cast<std::uintmax_t>(facts.st_size) <= largest) {
        // One byte more than allowed: a file that grew after the size check fills the buffer and
        // is refused below.
        std::string read(largest + 1, '\0');
        std::size_t have = 0;
        for (;;) {
            const ssize_t got = ::read(fd, read.data() + have, read.size() - have);
            // An error is recorded as a full buffer, so that the size test after the loop refuses
            // it.
            if (got < 0) {
                have = read.size();  // unreadable
                break;
            }
            if (got == 0) break;
            have += static_cast<std::size_t>(got);
            if (have == read.size()) break;
        }
        if (have <= largest) contents = read.substr(0, have);
    }
    ::close(fd);
    return contents;
}

// Takes the next line off `rest` and returns what follows `name` and one space, as a view into the
// same text. A line with another name is consumed too, so a failed call cannot be retried with a
// different name.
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

std::optional<double> number(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be one finite number: `1.5x`, `inf`, a leading space and empty text are
    // all refused.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string written(double value) {
    std::array<char, 32> text{};
    // Without a precision, to_chars writes the shortest text that from_chars reads back as the
    // same value, whatever the locale. For a double that fits in the 32 characters.
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() ? std::string(text.data(), end) : std::string("0");
}

// Makes the folders that lead to `folder` that are missing, readable by the user alone, as
// the base-directory convention asks.
bool makeFolders(const fs::path& folder) {
    std::error_code error;
    if (fs::is_directory(folder, error)) return true;
    // Parents are made first. The root is its own parent path, so the comparison ends the
    // recursion there.
    if (folder.has_parent_path() && folder.parent_path() != folder &&
        !makeFolders(folder.parent_path())) {
        return false;
    }
    // Another process may have made the folder since the check above, so EEXIST is fine if a
    // folder is what is there now.
    return ::mkdir(folder.c_str(), 0700) == 0 ||
           (errno == EEXIST && fs::is_directory(folder, error));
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

fs::path MicrophoneMemory::fileFor(std::string_view microphone) const {
    // Hashes the microphone, a newline and the model, in that order. The newline keeps `ab` with
    // `c` apart from `a` with `bc`. Two pairs that still collide share a file, and recall tells
    // them apart by the identifiers inside it.
    const std::uint64_t hash = fnv1a(model_, fnv1a("\n", fnv1a(microphone)));
    // 16 hexadecimal digits and the terminating null.
    std::array<char, 17> hex{};
    std::snprintf(hex.data(), hex.size(), "%016llx", static_cast<unsigned long long>(hash));
    return folder_ / ("cepstral-mean-" + std::string(hex.data()));
}

std::string MicrophoneMemory::contentsFor(std::string_view microphone,
                                          const LongTermMean& mean) const {
    std::string text(firstLine);
    text += "\nmicrophone " + escaped(microphone) + "\nmodel " + escaped(model_) + "\nframes " +
            written(mean.frames) + "\nmean";
    // Values 1.5 and -2 give the line `mean 1.5 -2`: field() needs the space after the name and
    // the newline at the end.
    for (const double value : mean.mean) text += " " + written(value);
    text += "\n";
    return text;
}

std::optional<LongTermMean> MicrophoneMemory::recall(std::string_view microphone,
                                                     std::size_t length) const {
    const auto contents = readSmallFile(fileFor(microphone), largestFile);
    if (!contents || length == 0) return std::nullopt;
    std::string_view rest = *contents;
    if (rest.substr(0, firstLine.size() + 1) != std::string(firstLine) + "\n") return std::nullopt;
    rest.remove_prefix(firstLine.size() + 1);
    // These calls must stay in the order in which contentsFor writes the lines, as each takes the
    // next line off `rest`.
    const auto heardOn = field(rest, "microphone");
    const auto model = field(rest, "model");
    const auto frames = field(rest, "frames");
    const auto values = field(rest, "mean");
    // The identifiers are compared in escaped form, so nothing has to be unescaped. Text left over
    // after the last field also makes the file invalid.
    if (!heardOn || *heardOn != escaped(microphone) || !model || *model != escaped(model_) ||
        !frames || !values || !rest.empty()) {
        return std::nullopt;
    }
    LongTermMean mean;
    const auto count = number(*frames);
    if (!count || *count < 1 || *count > LongTermMean::mostFrames) return std::nullopt;
    mean.frames = *count;
    std::string_view list = *values;
    // Reads at most one value more than `length`. With a length of 3 and five values in the file,
    // it stops after the fourth, and the size test below refuses the list.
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
    if (contents.size() > largestFile || !makeFolders(folder_)) return;
    // The temporary file is in the same folder as its target, because rename works only within one
    // file system. A reader then finds either the old file or the complete new one.
    std::string temporary = (folder_ / ".cepstral-mean-XXXXXX").string();
    // mkostemp replaces the X's in the string itself, which rename and unlink use afterwards, and
    // creates the file for the user alone.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return;
    std::size_t done = 0;
    // write may take only a part of the text, so it is repeated from where it stopped.
    while (done < contents.size()) {
        const ssize_t wrote = ::write(fd, contents.data() + done, contents.size() - done);
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
    }
    // close can report a write error that came late, so its result counts before the earlier file
    // is replaced.
    const bool closed = ::close(fd) == 0;
    if (done != contents.size() || !closed ||
        ::rename(temporary.c_str(), fileFor(microphone).c_str()) != 0) {
        ::unlink(temporary.c_str());
    }
}

}  // namespace platform::linuxworld::pocketsphinx
