/*
 * Compares each decode with the one before it and moves the whole words they share into the agreed
 * tokens. A decode that does not begin with the agreed tokens adds nothing, but still becomes the
 * one the next is compared with.
 */
#include "platform/linux/speech/engines/whisper/Agreement.h"

#include <algorithm>

namespace platform::linuxworld::whisper {
namespace {

bool startsWord(std::span<const int> tokens, std::size_t at, const Tokenizer& tokenizer) {
    return at < tokens.size() && tokenizer.startsWord(tokens[at]);
}

}  // namespace

void Agreement::hear(std::span<const int> tokens, const Tokenizer& tokenizer) {
    const bool follows = tokens.size() >= agreed_.size() &&
                         std::equal(agreed_.begin(), agreed_.end(), tokens.begin());
    if (follows && !last_.empty()) {
        const auto differ = std::mismatch(last_.begin(), last_.end(), tokens.begin(), tokens.end());
        auto common = static_cast<std::size_t>(differ.first - last_.begin());
        // Back to the start of a word that both decodes have begun: the words before it are whole.
        while (common > agreed_.size() &&
               !(startsWord(tokens, common, tokenizer) && startsWord(last_, common, tokenizer))) {
            --common;
        }
        agreed_.insert(agreed_.end(), tokens.begin() + static_cast<std::ptrdiff_t>(agreed_.size()),
                       tokens.begin() + static_cast<std::ptrdiff_t>(common));
    }
    last_.assign(tokens.begin(), tokens.end());
}

void Agreement::carry(std::span<const int> tokens) {
    last_.clear();
    agreed_.assign(tokens.begin(), tokens.end());
}

void Agreement::reset() {
    last_.clear();
    agreed_.clear();
}

}  // namespace platform::linuxworld::whisper
