/*
 * Makes one pass over the hypothesis, cutting it at whitespace, testing each token as a filler
 * first and only then stripping its variant mark.
 */
#include "platform/linux/speech/engines/pocketsphinx/Hypothesis.h"

namespace platform::linuxworld::pocketsphinx {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// <s>, </s>, <sil>, [NOISE], ++NOISE++: the shapes the dictionaries give filler words.
bool isFiller(std::string_view word) {
    const auto enclosed = [&](std::string_view open, std::string_view close) {
        // The length test stops the two marks from overlapping, so "+++" is a word and not a
        // filler.
        return word.size() >= open.size() + close.size() && word.starts_with(open) &&
               word.ends_with(close);
    };
    return enclosed("<", ">") || enclosed("[", "]") || enclosed("++", "++");
}

std::string_view withoutVariantMark(std::string_view word) {
    if (word.size() < 4 || word.back() != ')') return word;
    auto open = word.size() - 2;
    while (open > 0 && isDigit(word[open])) --open;
    // For "read(2)" the scan stops at index 4 and leaves "read"; "read()" has no digits and "(2)"
    // no word before the mark, so both stay whole.
    if (open == word.size() - 2 || word[open] != '(' || open == 0) return word;
    return word.substr(0, open);
}

}  // namespace

std::string cleanHypothesis(std::string_view hypothesis) {
    std::string text;
    std::size_t at = 0;
    while (at < hypothesis.size()) {
        while (at < hypothesis.size() && isSpace(hypothesis[at])) ++at;
        const auto start = at;
        while (at < hypothesis.size() && !isSpace(hypothesis[at])) ++at;
        // Only trailing whitespace gets here; going on would append a space and an empty word.
        if (start == at) break;
        const auto word = hypothesis.substr(start, at - start);
        if (isFiller(word)) continue;
        if (!text.empty()) text += ' ';
        text += withoutVariantMark(word);
    }
    return text;
}

}  // namespace platform::linuxworld::pocketsphinx
