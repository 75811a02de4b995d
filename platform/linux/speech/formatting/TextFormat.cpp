#include "platform/linux/speech/formatting/TextFormat.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/linux/speech/formatting/EnglishNumbers.h"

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

// Whether the engine's `written` word is the table's `spoken` one: the same, or (as an engine
// that writes its own text gives it: "New line.") with other capitals, and for the last word of
// a spoken form, with marks of the engine's own after it, which the spoken mark replaces.
bool isSpokenAs(std::string_view written, const std::string& spoken, bool last) {
    if (written == spoken) return true;
    if (last) {
        while (written.size() > 1 &&
               std::string_view(".,!?;:").find(written.back()) != std::string_view::npos) {
            written.remove_suffix(1);
        }
    }
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return written.size() == spoken.size() &&
           std::equal(written.begin(), written.end(), spoken.begin(),
                      [&](char w, char t) { return lower(w) == t; });
}

// Whether `words` from `at` begin with the first `count` words of `entry`'s spoken form.
bool startsWith(const std::vector<std::string_view>& words, std::size_t at, const SpokenMark& entry,
                std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!isSpokenAs(words[at + i], entry.words[i], i + 1 == entry.words.size())) return false;
    }
    return true;
}

// The longest spoken form that starts at `words[at]`; the first one in the table among equally
// long ones. `steady` is set to whether the words before `known` decide it: no longer form
// could still match once more words come.
const SpokenMark* markAt(const std::vector<std::string_view>& words, std::size_t at,
                         std::size_t known, const PunctuationTable& table, bool& steady) {
    const SpokenMark* found = nullptr;
    steady = true;
    for (const auto& entry : table.marks) {
        const auto length = entry.words.size();
        if (length == 0) continue;
        if (at + length > known) {
            const auto seen = known - std::min(known, at);
            if (startsWith(words, at, entry, seen)) steady = false;
        }
        if (at + length > words.size()) continue;
        if (found && found->words.size() >= length) continue;
        if (startsWith(words, at, entry, length)) found = &entry;
    }
    return found;
}

// The pieces of `words`, and how many of them, from the first, no word after the first `known`
// ones could change.
std::vector<Piece> piecesOf(const std::vector<std::string_view>& words, std::size_t known,
                            const PunctuationTable& table, std::size_t& steadyPieces) {
    std::vector<Piece> pieces;
    steadyPieces = 0;
    bool steady = true;
    for (std::size_t at = 0; at < words.size();) {
        bool decided = true;
        if (const auto* mark = markAt(words, at, known, table, decided)) {
            pieces.push_back({mark->mark, mark->kind});
            at += mark->words.size();
        } else {
            pieces.push_back({std::string(words[at]), std::nullopt});
            ++at;
        }
        steady = steady && decided && at <= known;
        if (steady) steadyPieces = pieces.size();
    }
    return pieces;
}

bool isKind(const Piece& piece, MarkKind kind) {
    return piece.kind == kind;
}

// `word` without the closing quotes and brackets at its end; never none of it.
std::string_view withoutClosers(std::string_view word) {
    static constexpr std::array<std::string_view, 9> closers = {
        "\"", "'", ")", "]", "\u201D", "\u2019", "\u00BB", "\u300D", "\u300F"};
    bool trimmed = true;
    while (trimmed) {
        trimmed = false;
        for (const auto closer : closers) {
            if (word.size() > closer.size() && word.ends_with(closer)) {
                word.remove_suffix(closer.size());
                trimmed = true;
            }
        }
    }
    return word;
}

// Whether an engine's word ends a sentence with a mark of its own ("meters.", "ja?」"), as an
// engine that writes its own punctuation gives it: closing quotes and brackets aside.
bool endsASentence(std::string_view word) {
    word = withoutClosers(word);
    static constexpr std::array<std::string_view, 7> ends = {".",      "!",      "?",     "\u2026",
                                                             "\u3002", "\uFF01", "\uFF1F"};
    return std::any_of(ends.begin(), ends.end(),
                       [&](std::string_view end) { return word.ends_with(end); });
}

bool isPauseMark(char c) {
    return c == ',' || c == ';' || c == ':';
}

// Whether the text ends a sentence once `piece` is written: a sentence or trailing mark, or a
// word that ends with one ("at 3 p.m.", "Really?", "etc.").
bool endsWithSentenceMark(const Piece& piece, const std::string& closingMark) {
    if (piece.kind) return isKind(piece, MarkKind::sentence) || isKind(piece, MarkKind::trail);
    return piece.text.ends_with(closingMark) || endsASentence(piece.text);
}

// Makes a settled text with words end a sentence.
void close(std::vector<Piece>& pieces, const std::string& closingMark) {
    if (std::none_of(pieces.begin(), pieces.end(), [](const Piece& p) { return !p.kind; })) {
        return;
    }
    // Line breaks and opening marks at the end belong to what comes next: the sentence ends
    // before them ("The end.\n\n", "Hello. (").
    auto at = pieces.size();
    while (at > 0 && (isKind(pieces[at - 1], MarkKind::lineBreak) ||
                      isKind(pieces[at - 1], MarkKind::open))) {
        --at;
    }
    const auto insertAt = at;
    while (at > 0 && isKind(pieces[at - 1], MarkKind::close)) --at;
    if (at > 0) {
        auto& last = pieces[at - 1];
        if (endsWithSentenceMark(last, closingMark)) return;
        // An engine's own pause at the end gives way, inside its closing marks too:
        // "ill-disposed," as "ill-disposed.", "stop,"" as "stop."", and "etc.," as "etc.".
        const auto body = last.kind ? 0 : withoutClosers(last.text).size();
        if (body > 1 && isPauseMark(last.text[body - 1])) {
            last.text.erase(body - 1, 1);
            if (!endsWithSentenceMark({last.text.substr(0, body - 1), std::nullopt}, closingMark)) {
                last.text.insert(body - 1, closingMark);
            }
            return;
        }
        // A trailing pause or join gives way, inside closing marks too: "Hello."" as "stop."";
        // after a mark that ended the sentence already it goes: "Really?," as "Really?". So does
        // an engine's pause written apart from its word: "Hello ," as "Hello.".
        const bool lonePause = body == 1 && last.text.size() == 1 && isPauseMark(last.text[0]);
        if (isKind(last, MarkKind::pause) || isKind(last, MarkKind::join) || lonePause) {
            auto before = at - 1;
            while (before > 0 && isKind(pieces[before - 1], MarkKind::close)) --before;
            if (before > 0 && endsWithSentenceMark(pieces[before - 1], closingMark)) {
                pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(at - 1));
            } else {
                last = {closingMark, MarkKind::sentence};
            }
            return;
        }
    }
    pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(insertAt),
                  Piece{closingMark, MarkKind::sentence});
}

// The first letter after any leading apostrophes ("'cause" -> "'Cause") made a capital, in title
// case: a digraph such as "ǆ" starts a word as "ǅ", not "Ǆ".
void capitalizeFirstLetter(std::string& word) {
    std::size_t at = 0;
    while (word.compare(at, 1, "'") == 0 || word.compare(at, 3, "\u2019") == 0) {
        at += word[at] == '\'' ? 1 : 3;
    }
    utf8proc_int32_t first = 0;
    const auto length =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(word.data() + at),
                         static_cast<utf8proc_ssize_t>(word.size() - at), &first);
    if (length <= 0) return;
    // Only a small letter changes: a capital "Ǆ" stays whole.
    if (utf8proc_toupper(first) == first) return;
    const auto title = utf8proc_totitle(first);
    std::array<utf8proc_uint8_t, 4> encoded{};
    const auto encodedLength = utf8proc_encode_char(title, encoded.data());
    if (encodedLength <= 0) return;
    word.replace(at, static_cast<std::size_t>(length),
                 reinterpret_cast<const char*>(encoded.data()),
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
    const bool english = isEnglish(locale);
    TextFormat format{
        .capitalizesEnglishI = english, .writesEnglishNumbers = english, .punctuation = {}};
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
    std::size_t steadyPieces = 0;
    auto pieces = [&] {
        const auto spoken = wordsOf(words);
        if (!format.writesEnglishNumbers) {
            return piecesOf(spoken, spoken.size(), format.punctuation, steadyPieces);
        }
        const auto written = writeEnglishNumbers(spoken);
        return piecesOf(std::vector<std::string_view>(written.words.begin(), written.words.end()),
                        written.steady, format.punctuation, steadyPieces);
    }();
    if (settled) {
        if (const auto closingMark = format.punctuation.closingMark()) close(pieces, *closingMark);
    } else {
        pieces.resize(steadyPieces);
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
