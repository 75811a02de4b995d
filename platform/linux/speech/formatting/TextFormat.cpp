#include "platform/linux/speech/formatting/TextFormat.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <vector>

namespace platform::linuxworld {

namespace {

// One word of the engine's, or one mark that spoken words became.
struct Piece {
    std::string text;
    std::optional<MarkKind> kind;  // none for a word
};

std::vector<std::string_view> wordsOf(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ') ++at;
        const auto start = at;
        while (at < text.size() && text[at] != ' ') ++at;
        if (at > start) words.push_back(text.substr(start, at - start));
    }
    return words;
}

// The longest spoken form that starts at `words[at]`; the first one in the table among equally
// long ones.
const SpokenMark* markAt(const std::vector<std::string_view>& words, std::size_t at,
                         const PunctuationTable& table) {
    const SpokenMark* found = nullptr;
    for (const auto& entry : table.marks) {
        const auto length = entry.words.size();
        if (length == 0 || at + length > words.size()) continue;
        if (found && found->words.size() >= length) continue;
        if (std::equal(entry.words.begin(), entry.words.end(), words.begin() + at)) found = &entry;
    }
    return found;
}

std::vector<Piece> piecesOf(std::string_view text, const PunctuationTable& table) {
    const auto words = wordsOf(text);
    std::vector<Piece> pieces;
    for (std::size_t at = 0; at < words.size();) {
        if (const auto* mark = markAt(words, at, table)) {
            pieces.push_back({mark->mark, mark->kind});
            at += mark->words.size();
        } else {
            pieces.push_back({std::string(words[at]), std::nullopt});
            ++at;
        }
    }
    return pieces;
}

bool isKind(const Piece& piece, MarkKind kind) {
    return piece.kind == kind;
}

// Makes a settled text with words end a sentence.
void close(std::vector<Piece>& pieces, const std::string& closingMark) {
    if (std::none_of(pieces.begin(), pieces.end(), [](const Piece& p) { return !p.kind; })) {
        return;
    }
    auto at = pieces.size();
    while (at > 0 && isKind(pieces[at - 1], MarkKind::lineBreak)) --at;
    const auto insertAt = at;
    while (at > 0 && isKind(pieces[at - 1], MarkKind::close)) --at;
    if (at > 0) {
        auto& last = pieces[at - 1];
        if (isKind(last, MarkKind::sentence) || isKind(last, MarkKind::trail)) return;
        if (at == insertAt && (isKind(last, MarkKind::pause) || isKind(last, MarkKind::join))) {
            last = {closingMark, MarkKind::sentence};
            return;
        }
    }
    pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(insertAt),
                  Piece{closingMark, MarkKind::sentence});
}

void capitalizeFirstLetter(std::string& word) {
    utf8proc_int32_t first = 0;
    const auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(word.data()),
                                         static_cast<utf8proc_ssize_t>(word.size()), &first);
    if (length <= 0) return;
    const auto upper = utf8proc_toupper(first);
    if (upper == first) return;
    std::array<utf8proc_uint8_t, 4> encoded{};
    const auto encodedLength = utf8proc_encode_char(upper, encoded.data());
    if (encodedLength <= 0) return;
    word.replace(0, static_cast<std::size_t>(length), reinterpret_cast<const char*>(encoded.data()),
                 static_cast<std::size_t>(encodedLength));
}

bool isEnglishI(std::string_view word) {
    if (word == "i") return true;
    if (!word.starts_with("i'")) return false;
    const auto rest = word.substr(2);
    return rest == "m" || rest == "ve" || rest == "ll" || rest == "d";
}

bool isEnglish(std::string_view locale) {
    if (locale.size() < 2 || (locale[0] != 'e' && locale[0] != 'E') ||
        (locale[1] != 'n' && locale[1] != 'N')) {
        return false;
    }
    return locale.size() == 2 || locale[2] == '-' || locale[2] == '_';
}

}  // namespace

TextFormat textFormatFor(std::string_view locale,
                         const std::optional<std::filesystem::path>& modelTable) {
    TextFormat format{.capitalizesEnglishI = isEnglish(locale), .punctuation = {}};
    if (modelTable) {
        if (auto own = readPunctuationTable(*modelTable)) {
            format.punctuation = std::move(*own);
            return format;
        }
    }
    if (format.capitalizesEnglishI) format.punctuation = englishPunctuation();
    return format;
}

std::string formatText(std::string_view words, const TextFormat& format, bool settled) {
    auto pieces = piecesOf(words, format.punctuation);
    if (settled) {
        if (const auto closingMark = format.punctuation.closingMark()) close(pieces, *closingMark);
    }
    std::string text;
    bool spaceBefore = false;  // whether a word or an opening mark that comes next gets a space
    bool capital = true;
    for (auto& piece : pieces) {
        if (!piece.kind) {
            if (spaceBefore) text += ' ';
            if (capital || (format.capitalizesEnglishI && isEnglishI(piece.text))) {
                capitalizeFirstLetter(piece.text);
            }
            text += piece.text;
            spaceBefore = true;
            capital = false;
            continue;
        }
        switch (*piece.kind) {
            case MarkKind::sentence:
                capital = true;
                [[fallthrough]];
            case MarkKind::trail:
            case MarkKind::pause:
            case MarkKind::close:
                text += piece.text;
                spaceBefore = true;
                break;
            case MarkKind::open:
                if (spaceBefore) text += ' ';
                text += piece.text;
                spaceBefore = false;
                break;
            case MarkKind::join:
                text += piece.text;
                spaceBefore = false;
                break;
            case MarkKind::lineBreak:
                text += piece.text;
                spaceBefore = false;
                capital = true;
                break;
        }
    }
    return text;
}

}  // namespace platform::linuxworld
