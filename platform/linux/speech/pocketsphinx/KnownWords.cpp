/*
 * Cuts a pronunciation dictionary down to the lines whose word is in a given list.
 * knownWordEntries goes through the dictionary once, takes the word of each line with wordOf, and
 * looks it up in a hash set that ignores ASCII case. Lines that match are copied unchanged and in
 * their order, so alternative pronunciations stay with their word. The set holds views of the
 * known words, which must outlive the call but no longer.
 */
#include "platform/linux/speech/pocketsphinx/KnownWords.h"

#include <unordered_set>

namespace platform::linuxworld::pocketsphinx {

namespace {

char folded(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Words compared, and hashed, as if spelled in lower case.
struct FoldedHash {
    std::size_t operator()(std::string_view word) const {
        // FNV-1a over the folded bytes. Words that FoldedEqual finds equal must hash alike, so
        // both use folded(); changing the folding in one of them would make lookups miss.
        std::size_t hash = 14695981039346656037ull;
        for (const char c : word)
            hash = (hash ^ static_cast<unsigned char>(folded(c))) * 1099511628211ull;
        return hash;
    }
};
struct FoldedEqual {
    bool operator()(std::string_view a, std::string_view b) const {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (folded(a[i]) != folded(b[i])) return false;
        }
        return true;
    }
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
    // `read(2)` gives `read`, while `(x)` stays whole, because cutting at a parenthesis in first
    // place would leave an empty word.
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
    const std::unordered_set<std::string_view, FoldedHash, FoldedEqual> known(
        knownWords.begin(), knownWords.end(), knownWords.size());
    std::string entries;
    entries.reserve(dictionary.size());
    while (!dictionary.empty()) {
        const auto end = dictionary.find('\n');
        const auto line = dictionary.substr(0, end);
        // The last line may lack a newline. Then the whole rest is consumed, since npos + 1 wraps
        // to zero and the loop would never end.
        dictionary.remove_prefix(end == std::string_view::npos ? dictionary.size() : end + 1);
        const auto word = wordOf(line);
        if (word.empty() || !known.contains(word)) continue;
        entries += line;
        entries += '\n';
    }
    return entries;
}

}  // namespace platform::linuxworld::pocketsphinx
