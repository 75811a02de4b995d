#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/speech/formatting/Punctuation.h"

namespace platform::linuxworld {

// How the words of one language's model are written down.
struct TextFormat {
    // English writes "I" and its contractions (I'm, I've, I'll, I'd) with a capital; other
    // languages may have a lower-case word "i" (Italian's article).
    bool capitalizesEnglishI = false;
    // English numbers are written as a writer writes them ("10 meters", "3.5", "21st"). Other
    // languages keep the engine's words: a punctuation table could name number words, but not
    // the grammar that puts them together.
    bool writesEnglishNumbers = false;
    PunctuationTable punctuation;
};

// English locales (`en`, `en-*`, `en_*`, in any letter case) get the English table, "I" and
// numbers; other languages capitals only. A table the model brings (`modelTable`, when it is there
// and readable) replaces the built-in one, for any language.
TextFormat textFormatFor(std::string_view locale,
                         const std::optional<std::filesystem::path>& modelTable);

// The engine's words of one utterance (separated by single spaces) as written text: English
// numbers are written first (EnglishNumbers.h), then spoken marks become marks with their
// spacing, the first word and every word after a sentence mark or a line break start with a
// capital (after leading apostrophes: "'Cause"), and English "i" forms are capitalised. A settled
// text with words ends a sentence: when the speaker did not end it, the table's closing mark is
// added (before any trailing opening mark or line break, after closing quotes, not after a word
// that ends with it: "p.m."), or takes the place of a trailing pause or join mark (also one inside
// closing quotes), which after a mark that ended the sentence already just goes ("etc.," as
// "etc.", "Really?," as "Really?"). A partial text gets no closing mark and ends before the words
// that a word said next could still write otherwise ("two" of "two hundred", "question" of
// "question mark"), so that what it shows stays as the words grow and reads the same once settled.
// Words are capitalised (a title-case letter where Unicode has one), never lower-cased; nothing but
// marks, spaces and numbers is written.
std::string formatText(std::string_view words, const TextFormat& format, bool settled);

}  // namespace platform::linuxworld
