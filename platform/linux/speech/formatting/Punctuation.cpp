/*
 * Turns spoken punctuation into tables of word sequences and the marks they stand for, either from
 * a built-in English list or from a text file. File reading bounds and checks the input, then
 * passes the whole text to the parser, which cuts it into lines and lets each line yield one entry
 * or nothing. A bad line therefore costs only itself, while a file that cannot be read yields no
 * table at all. Entries keep their order, which decides both the closing mark and which of two
 * identical spoken forms wins in formatText.
 */
#include "platform/linux/speech/formatting/Punctuation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8proc.h>

#include <array>
#include <cerrno>
#include <utility>

namespace platform::linuxworld {

namespace {

struct KindName {
    std::string_view name;
    MarkKind kind;
};

// The names a table line may begin with, matched exactly and in lower case. The file's word for
// lineBreak is "break".
constexpr std::array kindNames{
    KindName{"sentence", MarkKind::sentence}, KindName{"trail", MarkKind::trail},
    KindName{"pause", MarkKind::pause},       KindName{"open", MarkKind::open},
    KindName{"close", MarkKind::close},       KindName{"join", MarkKind::join},
    KindName{"break", MarkKind::lineBreak},
};

// In bytes, counted after escapes are resolved: `\n\n` is four characters in the file but counts
// as two.
constexpr std::size_t longestMark = 16;

// Splits at single spaces, so "dot dot dot" gives three words. A doubled space would give an empty
// word, which no engine word matches.
SpokenMark spoken(std::string_view words, std::string mark, MarkKind kind) {
    SpokenMark entry{.words = {}, .mark = std::move(mark), .kind = kind};
    while (!words.empty()) {
        const auto space = words.find(' ');
        entry.words.emplace_back(words.substr(0, space));
        // Must come before the prefix is removed: npos + 1 wraps to 0, so nothing would be removed
        // and the loop would never end.
        if (space == std::string_view::npos) break;
        words.remove_prefix(space + 1);
    }
    return entry;
}

// Valid UTF-8 without control characters; tabs pass as the separators they are.
bool isPrintableText(std::string_view line) {
    const auto* at = reinterpret_cast<const utf8proc_uint8_t*>(line.data());
    auto left = static_cast<utf8proc_ssize_t>(line.size());
    while (left > 0) {
        utf8proc_int32_t codePoint = 0;
        const auto length = utf8proc_iterate(at, left, &codePoint);
        // A negative length reports malformed UTF-8. Stopping at zero as well guarantees that the
        // loop advances.
        if (length <= 0) return false;
        if (codePoint != '\t' && utf8proc_category(codePoint) == UTF8PROC_CATEGORY_CC) return false;
        at += length;
        left -= length;
    }
    return true;
}

// A run of spaces and tabs counts as one separator, so no field is empty. The views point into
// `line` and are valid only as long as its text.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        const auto start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
        if (at > start) fields.push_back(line.substr(start, at - start));
    }
    return fields;
}

// `\n` is a line break and `\\` a backslash; any other backslash makes the mark unreadable.
std::optional<std::string> unescaped(std::string_view field) {
    std::string mark;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            mark += field[i];
            continue;
        }
        // Steps onto the escaped character; a lone backslash at the end has none and is refused.
        if (++i == field.size()) return std::nullopt;
        if (field[i] == 'n') {
            mark += '\n';
        } else if (field[i] == '\\') {
            mark += '\\';
        } else {
            return std::nullopt;
        }
    }
    if (mark.empty() || mark.size() > longestMark) return std::nullopt;
    return mark;
}

// Blank lines, comments and malformed lines all give none, and the caller skips them alike.
std::optional<SpokenMark> markOfLine(std::string_view line) {
    if (!isPrintableText(line)) return std::nullopt;
    const auto fields = fieldsOf(line);
    // Only a `#` that starts the first field makes a comment, so "join # hash" still defines a
    // mark.
    if (fields.empty() || fields.front().starts_with('#')) return std::nullopt;
    // A kind, a mark and one to six words make three to eight fields. The lower bound is tested
    // first because the unsigned subtraction would wrap below two.
    if (fields.size() < 3 || fields.size() - 2 > PunctuationTable::longestSpokenForm) {
        return std::nullopt;
    }
    const MarkKind* kind = nullptr;
    for (const auto& known : kindNames) {
        if (known.name == fields[0]) kind = &known.kind;
    }
    if (!kind) return std::nullopt;
    auto mark = unescaped(fields[1]);
    if (!mark) return std::nullopt;
    SpokenMark entry{.words = {}, .mark = std::move(*mark), .kind = *kind};
    // The words are copied into strings, so the entry outlives the text buffer it was parsed from.
    for (std::size_t i = 2; i < fields.size(); ++i) entry.words.emplace_back(fields[i]);
    return entry;
}

}  // namespace

std::optional<std::string> PunctuationTable::closingMark() const {
    for (const auto& entry : marks) {
        if (entry.kind == MarkKind::sentence) return entry.mark;
    }
    return std::nullopt;
}

PunctuationTable englishPunctuation() {
    using enum MarkKind;
    return {.marks = {
                // The first sentence mark closes settled texts.
                spoken("period", ".", sentence),
                spoken("full stop", ".", sentence),
                spoken("question mark", "?", sentence),
                spoken("exclamation mark", "!", sentence),
                spoken("exclamation point", "!", sentence),
                spoken("ellipsis", "...", trail),
                spoken("dot dot dot", "...", trail),
                spoken("comma", ",", pause),
                spoken("colon", ":", pause),
                spoken("semicolon", ";", pause),
                spoken("semi colon", ";", pause),
                spoken("open parenthesis", "(", open),
                spoken("open paren", "(", open),
                spoken("close parenthesis", ")", close),
                spoken("close paren", ")", close),
                spoken("open bracket", "[", open),
                spoken("close bracket", "]", close),
                spoken("open quote", "\"", open),
                spoken("begin quote", "\"", open),
                spoken("close quote", "\"", close),
                spoken("end quote", "\"", close),
                spoken("unquote", "\"", close),
                spoken("hyphen", "-", join),
                spoken("dash", "\u2014", join),
                spoken("em dash", "\u2014", join),
                spoken("slash", "/", join),
                spoken("new line", "\n", lineBreak),
                spoken("new paragraph", "\n\n", lineBreak),
            }};
}

PunctuationTable parsePunctuationTable(std::string_view text) {
    PunctuationTable table;
    // Editors that save UTF-8 with a byte-order mark put it before the first line.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty() && table.marks.size() < mostMarks) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        // The carriage return of a CRLF ending is a control character and would make markOfLine
        // refuse the line.
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (auto entry = markOfLine(line)) table.marks.push_back(std::move(*entry));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return table;
}

std::optional<PunctuationTable> readPunctuationTable(const std::filesystem::path& path) {
    // Opened without waiting, so that a FIFO in the file's place cannot hold the session up; only
    // a regular file is read.
    const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file < 0) return std::nullopt;
    std::optional<PunctuationTable> table;
    struct stat status {};
    // Checks the open descriptor rather than the path, so the file examined is the one that is
    // read even if the path is replaced meanwhile.
    if (::fstat(file, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::size_t>(status.st_size) <= longestTableFile) {
        // The extra byte reveals an oversized file: reading 65,537 bytes means it exceeds the
        // bound of 65,536.
        std::string text(longestTableFile + 1, '\0');
        std::size_t size = 0;
        bool failed = false;
        // A read may return fewer bytes than asked for, so it repeats until end of file, an error
        // or a full buffer.
        while (size < text.size()) {
            const auto got = ::read(file, text.data() + size, text.size() - size);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) failed = true;
            if (got <= 0) break;
            size += static_cast<std::size_t>(got);
        }
        // A file that grew past the bound while it was read is refused as well.
        if (!failed && size <= longestTableFile) {
            // Cuts off the unused zero bytes, which would otherwise join a last line without a
            // newline and get it refused.
            text.resize(size);
            table = parsePunctuationTable(text);
        }
    }
    ::close(file);
    // A readable file without a single valid line gives an empty table, not none, so textFormatFor
    // still uses it instead of the English one.
    return table;
}

}  // namespace platform::linuxworld
