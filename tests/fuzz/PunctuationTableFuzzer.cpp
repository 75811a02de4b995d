// A model folder's punctuation table is outside input: any bytes must parse into marks within
// their bounds, and formatting any words with such a table must neither fail nor turn valid
// UTF-8 into invalid text. Input: the table, a zero byte, then the engine's words.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/linux/speech/formatting/TextFormat.h"
#include "tests/fuzz/ValidUtf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace platform::linuxworld;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto zero = input.find('\0');
    const auto tableText = input.substr(0, zero);
    const auto words = zero == std::string_view::npos ? std::string_view() : input.substr(zero + 1);

    TextFormat format{.capitalizesEnglishI = size % 2 == 0,
                      .writesEnglishNumbers = size % 3 == 0,
                      .punctuation = parsePunctuationTable(tableText)};
    if (format.punctuation.marks.size() > mostMarks) std::abort();
    for (const auto& entry : format.punctuation.marks) {
        if (entry.words.empty() || entry.words.size() > PunctuationTable::longestSpokenForm ||
            entry.mark.empty() || entry.mark.size() > 16 || !isValidUtf8(entry.mark)) {
            std::abort();
        }
    }
    for (const bool settled : {false, true}) {
        const auto text = formatText(words, format, settled);
        if (isValidUtf8(words) && !isValidUtf8(text)) std::abort();
    }
    return 0;
}
