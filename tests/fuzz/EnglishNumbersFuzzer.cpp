// The English number step takes whatever words the engine hears: any words in must give valid
// UTF-8 out when they were valid, never a crash, and work in proportion to the words (a thousand
// "hundred"s in a row included). Input: words separated by spaces; bytes 0 to 8 stand for the
// number words and the words around numbers that the step looks at, so that the fuzzer reaches
// long phrases of them quickly. A growing text never takes back what it showed: the steady part
// of any first words is written the same with all of them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/speech/formatting/EnglishNumbers.h"
#include "platform/linux/speech/formatting/TextFormat.h"
#include "tests/fuzz/ValidUtf8.h"

namespace {

constexpr std::array<std::array<std::string_view, 8>, 9> vocabulary{{
    {"zero", "one", "two", "three", "four", "five", "six", "seven"},
    {"eight", "nine", "ten", "eleven", "twelve", "thirteen", "nineteen", "twenty"},
    {"twenty", "ninety", "hundred", "thousand", "million", "billion", "and", "a"},
    {"first", "second", "third", "twenty", "twelfth", "hundredth", "thousandth", "billionth"},
    {"point", "percent", "per", "cent", "minus", "negative", "oh", "o"},
    {"meters", "line", "new", "to", "or", "of", "comma", "period"},
    {"nine", "hundred", "ninety", "nine", "billion", "nine", "hundred", "ninety"},
    {"open", "quote", "close", "paren", "'cause", "\xc7\x86", "", " "},
    {"at", "it's", "o'clock", "p.m.", "p", "m", "nineties", "dollars"},
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace platform::linuxworld;
    std::string words;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] < vocabulary.size() && i + 1 < size) {
            words += vocabulary[data[i]][data[i + 1] % 8];
            words += ' ';
            ++i;
        } else {
            words += static_cast<char>(data[i]);
        }
    }

    std::vector<std::string_view> split;
    for (std::size_t at = 0; at < words.size();) {
        const auto end = words.find(' ', at);
        const auto word = std::string_view(words).substr(at, end - at);
        if (!word.empty()) split.push_back(word);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    const auto written = writeEnglishNumbers(split);
    // Every number phrase becomes one word or stays as it was: never more words than came in,
    // and never a longer text than the words and a few marks per number would make.
    if (written.words.size() > split.size() || written.steady > written.words.size()) {
        std::abort();
    }
    std::size_t in = 0;
    std::size_t out = 0;
    for (const auto word : split) in += word.size() + 1;
    for (const auto& word : written.words) {
        if (word.empty()) std::abort();
        out += word.size() + 1;
    }
    if (out > 2 * in + 16) std::abort();

    const auto english = textFormatFor("en-US", std::nullopt);
    // Quadratic in the words: long inputs are left to the checks above.
    constexpr std::size_t longestGrowing = 64;
    if (split.size() <= longestGrowing) {
        std::string spoken;
        std::vector<std::string> shown;
        for (std::size_t count = 1; count <= split.size(); ++count) {
            const std::vector<std::string_view> first(split.begin(), split.begin() + count);
            const auto growing = writeEnglishNumbers(first);
            const auto steady = static_cast<std::ptrdiff_t>(growing.steady);
            if (growing.steady > written.words.size() ||
                !std::equal(growing.words.begin(), growing.words.begin() + steady,
                            written.words.begin())) {
                std::abort();
            }
            spoken += (count > 1 ? " " : "") + std::string(split[count - 1]);
            shown.push_back(formatText(spoken, english, false));
        }
        const auto whole = formatText(spoken, english, false);
        for (const auto& text : shown) {
            if (!whole.starts_with(text)) std::abort();
        }
    }

    for (const bool settled : {false, true}) {
        const auto text = formatText(words, english, settled);
        if (isValidUtf8(words) && !isValidUtf8(text)) std::abort();
    }
    return 0;
}
