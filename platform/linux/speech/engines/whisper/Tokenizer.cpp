/*
 * Turns text into Whisper's token ids by byte-pair encoding, and ids back into text. Loading reads
 * the vocabulary, the added tokens and the merges into lookup tables, and gives no tokenizer when
 * one of its checks fails; the other methods only read those tables. Encoding cuts the text into
 * pieces and merges the bytes of each piece by rank, while decoding joins the tokens' bytes first
 * and only then reads them as UTF-8. The tables hold raw bytes, so the printable spelling used in
 * the model's files matters only during loading.
 */
#include "platform/linux/speech/engines/whisper/Tokenizer.h"

#include <utf8proc.h>

#include <array>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/linux/speech/engines/whisper/ModelText.h"

namespace platform::linuxworld::whisper {
namespace {

// 16 MiB, applied to each of the three files separately.
constexpr std::size_t fileLimit = 16u << 20;

// GPT-2's map of bytes to characters: printable Latin-1 stands for itself, the other 68 bytes
// for U+0100 on, in byte order.
struct ByteSpelling {
    std::array<char32_t, 256> character{};
    std::array<int, 324> byte{};  // by character; -1 for none

    ByteSpelling() {
        byte.fill(-1);
        char32_t next = 256;
        for (int b = 0; b < 256; ++b) {
            const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || b >= 174;
            // Bytes 0 to 32 are the first 33 without a printable form, so the space (32) becomes
            // U+0120, while the letter A (65) stays itself.
            character[static_cast<std::size_t>(b)] = printable ? static_cast<char32_t>(b) : next++;
            byte[character[static_cast<std::size_t>(b)]] = b;
        }
    }
};

// Built on first use, and only once even when several threads arrive together.
const ByteSpelling& byteSpelling() {
    static const ByteSpelling spelling;
    return spelling;
}

// The bytes a byte-spelt token stands for; none if a character is not of the spelling.
std::optional<std::string> unspell(std::string_view spelt) {
    std::string out;
    const auto* at = reinterpret_cast<const utf8proc_uint8_t*>(spelt.data());
    auto left = static_cast<utf8proc_ssize_t>(spelt.size());
    while (left > 0) {
        utf8proc_int32_t c = 0;
        const auto length = utf8proc_iterate(at, left, &c);
        // utf8proc_iterate gives a negative length for invalid UTF-8. The test against 324 has to
        // come before the lookup, which would otherwise read past the table.
        if (length <= 0 || c < 0 || c >= 324 ||
            byteSpelling().byte[static_cast<std::size_t>(c)] < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(byteSpelling().byte[static_cast<std::size_t>(c)]));
        at += length;
        left -= length;
    }
    return out;
}

// One character of `text` at `at`: its code point and length; a byte that starts no valid
// character reads as itself with length 1 and code point -1.
struct Character {
    utf8proc_int32_t code = -1;
    std::size_t length = 1;
};

Character characterAt(std::string_view text, std::size_t at) {
    utf8proc_int32_t c = -1;
    const auto length =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                         static_cast<utf8proc_ssize_t>(text.size() - at), &c);
    // The default length of 1 keeps a scan moving forward over invalid bytes.
    if (length <= 0) return {};
    return {c, static_cast<std::size_t>(length)};
}

enum class Kind { letter, number, space, other };

Kind kindOf(utf8proc_int32_t c) {
    // An invalid byte has code point -1 and is grouped with the other marks, so it never reaches
    // the category lookup.
    if (c < 0) return Kind::other;
    switch (utf8proc_category(c)) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
            return Kind::letter;
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO:
            return Kind::number;
        default:
            break;
    }
    // Python's \s: the separators and the ASCII controls 9 to 13, 28 to 31.
    const auto category = utf8proc_category(c);
    // Tab, newline and the other controls are in no separator category, so they have to be named
    // by number.
    if ((c >= 9 && c <= 13) || (c >= 28 && c <= 32) || c == 0x85 ||
        category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
        category == UTF8PROC_CATEGORY_ZP) {
        return Kind::space;
    }
    return Kind::other;
}

// GPT-2's pre-tokenisation: 's 't 're 've 'm 'll 'd, then runs of letters, of numbers or of
// other marks each with at most one space before it, and runs of whitespace, of which the last
// character goes with a following word.
std::vector<std::string_view> pieces(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        // In "don't" the run of letters ends at the apostrophe, and 't becomes a piece of its own.
        // Only these lower-case endings count: in 'x nothing matches, and the apostrophe goes on
        // as an ordinary mark.
        if (text[at] == '\'') {
            std::size_t length = 0;
            for (const std::string_view suffix : {"s", "t", "re", "ve", "m", "ll", "d"}) {
                if (text.substr(at + 1, suffix.size()) == suffix) {
                    length = std::max(length, suffix.size() + 1);
                }
            }
            if (length > 0) {
                out.push_back(text.substr(at, length));
                at += length;
                continue;
            }
        }
        std::size_t start = at;
        std::size_t first = at;
        // start keeps the space in the piece while first steps over it, so that the character
        // after the space decides the kind of the run. "a b" gives "a" and " b".
        if (text[at] == ' ' && at + 1 < text.size()) {
            const auto next = characterAt(text, at + 1);
            if (kindOf(next.code) != Kind::space) first = at + 1;
        }
        const auto head = characterAt(text, first);
        const Kind kind = kindOf(head.code);
        std::size_t end = first + head.length;
        if (kind != Kind::space) {
            while (end < text.size()) {
                const auto c = characterAt(text, end);
                if (kindOf(c.code) != kind) break;
                end += c.length;
            }
        } else {
            // A run of whitespace; if a non-space follows, its last character stays for it.
            std::size_t last = first;
            while (end < text.size()) {
                const auto c = characterAt(text, end);
                if (kindOf(c.code) != Kind::space) break;
                last = end;
                end += c.length;
            }
            // With three spaces between a and b, the piece is the first two, and the third goes
            // with b on the next round. A single whitespace character is kept whole, since giving
            // it up would leave an empty piece and no progress.
            if (end < text.size() && last > first) end = last;
        }
        out.push_back(text.substr(start, end - start));
        at = end;
    }
    return out;
}

// Puts the first id in the high 32 bits and the second in the low ones, so the order counts: (1,
// 2) and (2, 1) have different keys.
std::uint64_t pairKey(int first, int second) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(first)) << 32) |
           static_cast<std::uint32_t>(second);
}

}  // namespace

std::unique_ptr<Tokenizer> Tokenizer::load(const std::filesystem::path& folder,
                                           std::string& refusal) {
    const auto vocabText = readModelText(folder, "vocab.json", fileLimit, refusal);
    if (!vocabText) return nullptr;
    const auto mergesText = readModelText(folder, "merges.txt", fileLimit, refusal);
    if (!mergesText) return nullptr;
    const auto addedText = readModelText(folder, "added_tokens.json", fileLimit, refusal);
    if (!addedText) return nullptr;

    std::unique_ptr<Tokenizer> tokenizer(new Tokenizer);
    auto& t = *tokenizer;
    std::vector<std::pair<std::string, int>> entries;
    const auto readMap = [&](const std::string& text, const char* name) {
        // The last argument turns off exceptions: text that does not parse gives a discarded
        // value, which is no object and is refused below.
        const auto json = nlohmann::json::parse(text, nullptr, false);
        if (!json.is_object()) {
            refusal = std::string(name) + " is not a JSON object";
            return false;
        }
        for (const auto& [key, value] : json.items()) {
            // The range is checked as long long, before the value is narrowed to int.
            if (!value.is_number_integer() || value.get<long long>() < 0 ||
                value.get<long long>() > std::numeric_limits<int>::max() / 2) {
                refusal = std::string(name) + " gives " + key + " no valid id";
                return false;
            }
            entries.emplace_back(key, value.get<int>());
        }
        return true;
    };
    if (!readMap(*vocabText, "vocab.json")) return nullptr;
    // The order of the two reads matters: entries from this index on come from added_tokens.json
    // and are treated as special.
    const std::size_t textTokens = entries.size();
    if (!readMap(*addedText, "added_tokens.json")) return nullptr;
    if (entries.size() > (1u << 24)) {
        refusal = "the vocabulary has too many tokens";
        return nullptr;
    }
    t.bytes_.resize(entries.size());
    t.special_.resize(entries.size(), false);
    std::vector<bool> seen(entries.size(), false);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& [key, id] = entries[i];
        // As many ids as entries, each below that count and none repeated, must fill the range
        // from 0 exactly. Two entries with ids 0 and 2 fail, because 2 is not below 2. The first
        // test also keeps the index into seen in range.
        if (static_cast<std::size_t>(id) >= entries.size() || seen[static_cast<std::size_t>(id)]) {
            refusal = "token ids are not one range from 0 without repeats (at " + key + ")";
            return nullptr;
        }
        seen[static_cast<std::size_t>(id)] = true;
        // <|endoftext|> sits in the vocabulary of text tokens but is special all the same.
        const bool special = i >= textTokens || key == "<|endoftext|>";
        if (special) {
            // A special token gets no bytes and no entry in ids_, so decoding prints nothing for
            // it and encoding never produces it.
            t.special_[static_cast<std::size_t>(id)] = true;
            t.specialIds_.emplace(key, id);
            continue;
        }
        const auto bytes = unspell(key);
        if (!bytes) {
            refusal = "vocab.json has a token not in byte spelling: " + key;
            return nullptr;
        }
        // Whisper's vocabulary holds one empty token, which no text encodes to.
        if (bytes->empty()) continue;
        t.bytes_[static_cast<std::size_t>(id)] = *bytes;
        // emplace fails when the bytes are already there. Encoding needs a single id for each byte
        // string.
        if (!t.ids_.emplace(*bytes, id).second) {
            refusal = "vocab.json spells two tokens alike: " + key;
            return nullptr;
        }
    }
    // spell starts from single bytes and looks them up with at(), which throws when one is
    // missing. This check rules that out for every input.
    for (int b = 0; b < 256; ++b) {
        if (!t.ids_.contains(std::string(1, static_cast<char>(b)))) {
            refusal = "vocab.json lacks the token of byte " + std::to_string(b);
            return nullptr;
        }
    }

    std::string_view merges = *mergesText;
    // Counts merges, not lines: blank lines and the version line take no rank. A lower rank joins
    // earlier.
    int rank = 0;
    for (std::size_t lineNumber = 1; !merges.empty(); ++lineNumber) {
        const auto end = merges.find('\n');
        std::string_view line = merges.substr(0, end);
        // The line is cut off before the tests below, so that a skipped line still moves the loop
        // on.
        merges = end == std::string_view::npos ? std::string_view{} : merges.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || (lineNumber == 1 && line.starts_with("#version"))) continue;
        const auto space = line.find(' ');
        const auto first = unspell(line.substr(0, space));
        // A line without a space has no second half and is refused below.
        const auto second =
            space == std::string_view::npos ? std::nullopt : unspell(line.substr(space + 1));
        if (!first || !second || first->empty() || second->empty() ||
            !t.ids_.contains(*first + *second)) {
            refusal = "merges.txt line " + std::to_string(lineNumber) +
                      " is not two tokens whose join is in the vocabulary";
            return nullptr;
        }
        const auto key = pairKey(t.ids_.at(*first), t.ids_.at(*second));
        // emplace ignores a repeated pair, so the first and lower rank stands.
        t.merges_.emplace(key, Merge{rank++, t.ids_.at(*first + *second)});
    }
    return tokenizer;
}

// Matches the whole spelling, brackets and bars included, as in <|endoftext|>.
std::optional<int> Tokenizer::special(std::string_view content) const {
    const auto found = specialIds_.find(std::string(content));
    if (found == specialIds_.end()) return std::nullopt;
    return found->second;
}

bool Tokenizer::isSpecial(int id) const {
    return id >= 0 && id < size() && special_[static_cast<std::size_t>(id)];
}

// Empty for an id out of range, and also for special tokens and the vocabulary's empty token. The
// view points into the tokenizer's own table, so it must not outlive the tokenizer.
std::string_view Tokenizer::bytes(int id) const {
    if (id < 0 || id >= size()) return {};
    return bytes_[static_cast<std::size_t>(id)];
}

std::string Tokenizer::text(std::span<const int> ids, std::size_t* heldBytes) const {
    std::string raw;
    // Joined before decoding, because one character can be split between tokens: the two bytes of
    // é, C3 A9, may come from two ids.
    for (const int id : ids) raw += bytes(id);
    std::string out;
    std::size_t at = 0;
    std::size_t held = 0;
    while (at < raw.size()) {
        const auto c = characterAt(raw, at);
        if (c.code >= 0) {
            out.append(raw, at, c.length);
            at += c.length;
            continue;
        }
        // An invalid sequence: held when it is the start of a character cut off by the end.
        const auto lead = static_cast<unsigned char>(raw[at]);
        const std::size_t need = lead >= 0xF0 && lead <= 0xF4 ? 4
                                 : lead >= 0xE0               ? 3
                                 : lead >= 0xC2               ? 2
                                                              : 0;
        // E2 82 at the very end is held, since E2 opens a three-byte character and only two bytes
        // are there. Followed by a letter it is not held, because a letter is no continuation
        // byte. A stray 82 has need 0 and is never held.
        bool prefix = need > 0 && raw.size() - at < need;
        for (std::size_t i = at + 1; prefix && i < raw.size(); ++i) {
            prefix = (static_cast<unsigned char>(raw[i]) & 0xC0) == 0x80;
        }
        if (prefix) {
            // The held bytes are left out of the result and only counted, so the caller can tell
            // that more tokens may complete the character.
            held = raw.size() - at;
            break;
        }
        // Writes U+FFFD for this one byte and tries again at the next, so that a valid character
        // right after a bad byte is kept.
        out += "\xEF\xBF\xBD";
        ++at;
    }
    if (heldBytes) *heldBytes = held;
    return out;
}

// Starts with one symbol per byte and keeps joining the adjacent pair of lowest rank until no pair
// has a merge. With "b c" at rank 0 and "a b" at rank 1, abc becomes a, bc; the pair a, b is then
// gone, so its merge no longer applies. Each round shortens the list, so the loop ends. An empty
// piece gives no ids.
std::vector<int> Tokenizer::spell(std::string_view piece) const {
    std::vector<int> symbols;
    for (const char c : piece) symbols.push_back(ids_.at(std::string(1, c)));
    while (symbols.size() > 1) {
        const Merge* best = nullptr;
        std::uint64_t bestKey = 0;
        for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
            const auto key = pairKey(symbols[i], symbols[i + 1]);
            const auto found = merges_.find(key);
            if (found != merges_.end() && (!best || found->second.rank < best->rank)) {
                best = &found->second;
                bestKey = key;
            }
        }
        if (!best) break;
        // Every occurrence of the best pair joins, left to right.
        std::vector<int> joined;
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            if (i + 1 < symbols.size() && pairKey(symbols[i], symbols[i + 1]) == bestKey) {
                joined.push_back(best->joined);
                // Skips the second half of the pair, so that no symbol is joined twice: a a a
                // becomes aa a.
                ++i;
            } else {
                joined.push_back(symbols[i]);
            }
        }
        symbols = std::move(joined);
    }
    return symbols;
}

std::vector<int> Tokenizer::encode(std::string_view text) const {
    std::vector<int> out;
    // Each piece is merged on its own, so no token spans two pieces. A special token's spelling
    // inside the text is encoded as ordinary characters.
    for (const auto piece : pieces(text)) {
        const auto ids = spell(piece);
        out.insert(out.end(), ids.begin(), ids.end());
    }
    return out;
}

}  // namespace platform::linuxworld::whisper
