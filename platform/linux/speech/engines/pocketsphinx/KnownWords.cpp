#include "platform/linux/speech/engines/pocketsphinx/KnownWords.h"

#include <cstdint>

namespace platform::linuxworld::pocketsphinx {

namespace {

char folded(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A word's hash, as if spelled in lower case; never 0, which marks a free slot below.
std::uint64_t foldedHash(std::string_view word) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : word)
        hash = (hash ^ static_cast<unsigned char>(folded(c))) * 1099511628211ull;
    return hash == 0 ? 1 : hash;
}

// The hashes of the known words, in a table probed from the slot a hash names on. Only hashes
// are kept: a word whose hash matches one of a known word by chance keeps a line PocketSphinx
// does not need, which costs nothing but that line, and a table of them is an eighth the size
// of one of the words, and far quicker to fill and to look up in.
class KnownHashes {
  public:
    explicit KnownHashes(const std::vector<std::string_view>& words) {
        std::size_t size = 1;
        while (size < 2 * words.size() + 1) size *= 2;
        slots_.assign(size, 0);
        for (const auto word : words) {
            const auto hash = foldedHash(word);
            auto at = hash & (size - 1);
            while (slots_[at] != 0 && slots_[at] != hash) at = (at + 1) & (size - 1);
            slots_[at] = hash;
        }
    }

    bool contains(std::string_view word) const {
        const auto hash = foldedHash(word);
        const auto size = slots_.size();
        for (auto at = hash & (size - 1); slots_[at] != 0; at = (at + 1) & (size - 1)) {
            if (slots_[at] == hash) return true;
        }
        return false;
    }

  private:
    std::vector<std::uint64_t> slots_;
};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The word a line spells, as PocketSphinx reads it: its first field, without the "(...)" that
// ends an alternative pronunciation.
std::string_view wordOf(std::string_view line) {
    std::size_t start = 0;
    while (start < line.size() && isSpace(line[start])) ++start;
    std::size_t end = start;
    while (end < line.size() && !isSpace(line[end])) ++end;
    auto word = line.substr(start, end - start);
    if (word.size() > 1 && word.back() == ')') {
        if (const auto open = word.rfind('('); open != std::string_view::npos && open > 0) {
            word = word.substr(0, open);
        }
    }
    return word;
}

}  // namespace

std::string knownWordEntries(std::string_view dictionary,
                             const std::vector<std::string_view>& knownWords) {
    const KnownHashes known(knownWords);
    std::string entries;
    entries.reserve(dictionary.size());
    while (!dictionary.empty()) {
        const auto end = dictionary.find('\n');
        const auto line = dictionary.substr(0, end);
        dictionary.remove_prefix(end == std::string_view::npos ? dictionary.size() : end + 1);
        const auto word = wordOf(line);
        if (word.empty() || !known.contains(word)) continue;
        entries += line;
        entries += '\n';
    }
    return entries;
}

}  // namespace platform::linuxworld::pocketsphinx
