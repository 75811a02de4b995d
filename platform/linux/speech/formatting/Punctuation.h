#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::linuxworld {

// How a written mark sits among the words, which decides the spaces around it and the letter
// case after it.
enum class MarkKind {
    sentence,   // ends a sentence: after the word, a space and a capital letter follow (. ? !)
    trail,      // after the word, a space follows; a settled text may end with it (...)
    pause,      // after the word, a space follows (, : ;)
    open,       // a space before, the next word right after it: ( "
    close,      // right after the word, a space follows: ) "
    join,       // no space on either side: - /
    lineBreak,  // a new line or paragraph: no spaces around, a capital letter after it
};

// One spoken form and the mark it becomes: "question mark" -> "?".
struct SpokenMark {
    std::vector<std::string> words;  // as the engine spells them
    std::string mark;
    MarkKind kind;
};

// The spoken punctuation of a language.
struct PunctuationTable {
    // Spoken forms longer than this are not looked for.
    static constexpr std::size_t longestSpokenForm = 6;

    std::vector<SpokenMark> marks;

    // The first `sentence` mark: what closes a settled text that did not end a sentence. None
    // when the table has no sentence mark.
    std::optional<std::string> closingMark() const;
};

// The spoken punctuation that English dictation usually has.
PunctuationTable englishPunctuation();

// The largest table file read, and the most marks taken from one.
inline constexpr std::size_t longestTableFile = 64 * 1024;
inline constexpr std::size_t mostMarks = 500;

// A model's own table, as speech/README.md describes it: one mark a line,
// `<kind> <mark> <spoken words>`, blank lines and `#` comments ignored, a UTF-8 byte-order mark
// at the start skipped. A line that does not
// read so (unknown kind, a control character, text that is not UTF-8, too many words) is
// skipped; so is every line after the first `mostMarks` marks.
PunctuationTable parsePunctuationTable(std::string_view text);

// The table in `path`, when that is a regular file of at most `longestTableFile` bytes that can
// be read; none otherwise. Never waits on a pipe or a device that stands where the file should.
std::optional<PunctuationTable> readPunctuationTable(const std::filesystem::path& path);

}  // namespace platform::linuxworld
