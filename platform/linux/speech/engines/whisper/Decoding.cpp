#include "platform/linux/speech/engines/whisper/Decoding.h"

#include <utf8proc.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "platform/linux/speech/engines/whisper/WindowCut.h"

namespace platform::linuxworld::whisper {
namespace {

// The tail of `tokens` is one block of at most 32 tokens repeated at least 3 times over at
// least 16 tokens, or its last 8 tokens came before among its first 16: greedy decoding caught
// in a loop, or starting over (as a model does after the end of audio cut short). A phrase said
// twice later in an utterance is speech.
bool loopsAtTail(std::span<const std::int32_t> tokens) {
    const std::size_t n = tokens.size();
    constexpr std::size_t repeated = 8;
    constexpr std::size_t opening = 16;
    if (n >= 2 * repeated) {
        const auto tail = tokens.subspan(n - repeated);
        const auto before = tokens.subspan(0, std::min(n - 1, opening));
        if (std::search(before.begin(), before.end(), tail.begin(), tail.end()) != before.end()) {
            return true;
        }
    }
    for (std::size_t block = 1; block <= 32 && 3 * block <= n; ++block) {
        std::size_t copies = 1;
        while ((copies + 1) * block <= n &&
               std::equal(tokens.end() - static_cast<std::ptrdiff_t>(block), tokens.end(),
                          tokens.end() - static_cast<std::ptrdiff_t>((copies + 1) * block))) {
            ++copies;
        }
        if (copies >= 3 && copies * block >= 16) return true;
    }
    return false;
}

// Where text caught by loopsAtTail started over: its last 8 tokens came before without overlapping
// them, so the second pass began 8 tokens before the end; 0 when not, or when the first pass
// itself ends in a block said twice (a loop caught early).
std::size_t firstPass(std::span<const std::int32_t> tokens) {
    constexpr std::size_t repeated = 8;
    const std::size_t n = tokens.size();
    if (n < 2 * repeated) return 0;
    const auto tail = tokens.subspan(n - repeated);
    const auto before = tokens.subspan(0, n - repeated);
    if (std::search(before.begin(), before.end(), tail.begin(), tail.end()) == before.end()) {
        return 0;
    }
    for (std::size_t block = 1; 2 * block <= before.size(); ++block) {
        const auto end = before.end() - static_cast<std::ptrdiff_t>(block);
        if (std::equal(end, before.end(), end - static_cast<std::ptrdiff_t>(block))) return 0;
    }
    return before.size();
}

// A token's bytes in lower case, without a leading space: the same word however it is spelt.
std::string plainSpelling(std::string_view bytes) {
    if (!bytes.empty() && bytes.front() == ' ') bytes.remove_prefix(1);
    std::string out(bytes);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Where `tokens` start over at their end, past the first `from`: their last two tokens follow a
// sentence end and repeat their first two, or their second and third; 0 when not.
std::size_t startsOverAfterSentence(std::span<const std::int32_t> tokens, std::size_t from,
                                    const Tokenizer& tokenizer) {
    const std::size_t n = tokens.size();
    if (n < 5 || n - 2 < std::max<std::size_t>(from, 3)) return 0;
    const std::size_t again = n - 2;
    if (pieceEnd(tokens.subspan(0, again), tokenizer) != PieceEnd::sentence) return 0;
    const auto same = [&](std::size_t a, std::size_t b) {
        return plainSpelling(tokenizer.bytes(tokens[a])) ==
               plainSpelling(tokenizer.bytes(tokens[b]));
    };
    for (std::size_t opening = 0; opening < 2; ++opening) {
        if (same(again, opening) && same(again + 1, opening + 1)) return again;
    }
    return 0;
}

// log(sum(exp(logits))), over the logits not masked to -infinity.
double logSumExp(std::span<const float> logits) {
    const float top = *std::max_element(logits.begin(), logits.end());
    if (!std::isfinite(top)) return top;
    double sum = 0;
    for (const float l : logits) sum += std::exp(static_cast<double>(l - top));
    return top + std::log(sum);
}

// Whether `text` holds a letter or a digit: marks alone ("...", "!") are no words.
bool hasWordCharacters(std::string_view text) {
    const auto* at = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    auto left = static_cast<utf8proc_ssize_t>(text.size());
    while (left > 0) {
        utf8proc_int32_t c = 0;
        const auto length = utf8proc_iterate(at, left, &c);
        if (length <= 0) return false;
        const auto category = utf8proc_category(c);
        const bool letter = category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_LO;
        const bool number = category >= UTF8PROC_CATEGORY_ND && category <= UTF8PROC_CATEGORY_NO;
        if (letter || number) return true;
        at += length;
        left -= length;
    }
    return false;
}

}  // namespace

double compressionRatio(std::string_view text) {
    if (text.empty()) return 0;
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::vector<Bytef> packed(size);
    if (compress(packed.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
                 static_cast<uLong>(text.size())) != Z_OK ||
        size == 0) {
        return 0;
    }
    return static_cast<double>(text.size()) / static_cast<double>(size);
}

std::vector<std::int32_t> Decoding::prompt(std::string_view settled) const {
    while (!settled.empty() && settled.front() == ' ') settled.remove_prefix(1);
    while (!settled.empty() && settled.back() == ' ') settled.remove_suffix(1);
    if (settled.empty() || !rules_.previous) return {};
    auto tokens = tokenizer_.encode(" " + std::string(settled));
    std::vector<std::int32_t> out{*rules_.previous};
    const std::size_t keep = std::min(tokens.size(), promptTokens);
    out.insert(out.end(), tokens.end() - static_cast<std::ptrdiff_t>(keep), tokens.end());
    return out;
}

Decoded Decoding::decode(LogitsSource& source, double audioSeconds,
                         std::span<const std::int32_t> prompt, std::span<const std::int32_t> prefix,
                         const GivesUp& givesUp, bool firstPassOnly) const {
    Decoded decoded;
    const auto abandon = [&] {
        if (!givesUp || !givesUp()) return false;
        decoded.verdict = Verdict::abandoned;
        return true;
    };
    const auto vocabulary = static_cast<std::size_t>(rules_.vocabularySize);
    std::vector<std::int32_t> first(prompt.begin(), prompt.end());
    const std::size_t startAt = first.size();
    first.insert(first.end(), rules_.start.begin(), rules_.start.end());
    first.insert(first.end(), prefix.begin(), prefix.end());
    const std::size_t capacity =
        std::min(source.capacity(), static_cast<std::size_t>(std::max(rules_.maxLength, 0)));
    if (first.size() >= capacity) return decoded;
    std::vector<float> logits;
    if (abandon()) return decoded;
    if (!source.feed(first, startAt, logits) ||
        logits.size() != (first.size() - startAt) * vocabulary) {
        return decoded;
    }
    // The no-speech probability: <|nospeech|> at the start of transcript.
    if (rules_.noSpeech) {
        const std::span<const float> atStart(logits.data(), vocabulary);
        decoded.noSpeechProbability =
            std::exp(static_cast<double>(atStart[static_cast<std::size_t>(*rules_.noSpeech)]) -
                     logSumExp(atStart));
    }
    double logProbabilities = 0;
    const auto chosenLogProbability = [&](std::span<float> at, std::int32_t token) {
        return static_cast<double>(at[static_cast<std::size_t>(token)]) - logSumExp(at);
    };
    // Masks what is never chosen: first, the begin-suppressed tokens too; right after the forced
    // words, which were agreed as whole, a token that would go on with their last word too.
    const auto suppress = [&](std::span<float> at, bool atBegin, bool afterPrefix) {
        for (std::size_t id = 0; id < vocabulary; ++id) {
            if (rules_.suppressed[id] || (atBegin && rules_.beginSuppressed[id]) ||
                (afterPrefix && id < rules_.continuesWord.size() && rules_.continuesWord[id])) {
                at[id] = -std::numeric_limits<float>::infinity();
            }
        }
    };
    // The forced prefix counts towards the average as though it had been chosen.
    const std::size_t prefixAt = rules_.start.size();
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        std::span<float> at(logits.data() + (prefixAt - 1 + i) * vocabulary, vocabulary);
        suppress(at, i == 0, false);
        logProbabilities += chosenLogProbability(at, prefix[i]);
    }
    decoded.tokens.assign(prefix.begin(), prefix.end());
    std::vector<float> next(logits.end() - static_cast<std::ptrdiff_t>(vocabulary), logits.end());
    const std::size_t bound = std::min(
        static_cast<std::size_t>(std::max(audioSeconds, 0.0) * tokensPerSecond) + extraTokens,
        capacity - first.size());
    bool ended = false;
    while (true) {
        suppress(next, decoded.tokens.empty(),
                 !prefix.empty() && decoded.tokens.size() == prefix.size());
        const auto best = std::max_element(next.begin(), next.end());
        const auto token = static_cast<std::int32_t>(best - next.begin());
        if (!std::isfinite(*best)) break;
        logProbabilities += chosenLogProbability(next, token);
        if (token == rules_.endOfText) {
            ended = true;
            break;
        }
        decoded.tokens.push_back(token);
        if (loopsAtTail(decoded.tokens)) {
            decoded.verdict = Verdict::repetitive;
            decoded.firstPass = firstPass(decoded.tokens);
            return decoded;
        }
        if (const auto again =
                firstPassOnly ? startsOverAfterSentence(decoded.tokens, prefix.size(), tokenizer_)
                              : 0) {
            decoded.verdict = Verdict::repetitive;
            decoded.firstPass = again;
            return decoded;
        }
        if (decoded.tokens.size() - prefix.size() >= bound) break;
        if (abandon()) return decoded;
        const std::int32_t fed[] = {token};
        if (!source.feed(fed, 0, next) || next.size() != vocabulary) return decoded;
    }
    decoded.averageLogProbability =
        logProbabilities / static_cast<double>(decoded.tokens.size() + 1);
    if (!ended) {
        decoded.verdict = Verdict::tooManyTokens;
        return decoded;
    }
    auto text = tokenizer_.text(decoded.tokens);
    decoded.compressionRatio = compressionRatio(text);
    if ((decoded.noSpeechProbability > noSpeechThreshold &&
         decoded.averageLogProbability < logProbabilityThreshold) ||
        !hasWordCharacters(text)) {
        decoded.verdict = Verdict::noSpeech;
    } else if (decoded.compressionRatio > compressionRatioThreshold) {
        decoded.verdict = Verdict::repetitive;
    } else {
        decoded.verdict = Verdict::words;
        const auto begin = text.find_first_not_of(' ');
        decoded.text = begin == std::string::npos ? std::string() : text.substr(begin);
    }
    return decoded;
}

}  // namespace platform::linuxworld::whisper
