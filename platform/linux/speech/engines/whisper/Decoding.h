#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/speech/engines/whisper/DecodingRules.h"
#include "platform/linux/speech/engines/whisper/Tokenizer.h"

namespace platform::linuxworld::whisper {

// What decoding asks of the model's text decoder over one stretch of encoded audio.
class LogitsSource {
  public:
    virtual ~LogitsSource() = default;
    // Appends `tokens` to the text fed so far and gives the logits of tokens[from..] in
    // `logits`, vocabulary-size floats each; false when the model cannot.
    virtual bool feed(std::span<const std::int32_t> tokens, std::size_t from,
                      std::vector<float>& logits) = 0;
    // The longest text it takes, in tokens.
    virtual std::size_t capacity() const = 0;
};

// Why a decode gives words or none.
enum class Verdict {
    words,
    noSpeech,       // the model thinks nothing was said, and what it wrote is unlikely
    repetitive,     // the text compresses too well, or its tail repeats: a loop
    tooManyTokens,  // more text than the audio can hold
    failed,         // the model failed
    abandoned,      // given up before the end: the tokens decoded so far, none when encoding
};

// Asked between the steps of a decode (an encoder layer, a token): true gives it up. It only ever
// turns from false to true.
using GivesUp = std::function<bool()>;

struct Decoded {
    Verdict verdict = Verdict::failed;
    std::vector<std::int32_t> tokens;  // the text tokens, the forced prefix first
    std::string text;                  // their text, without its leading space; empty unless words
    double noSpeechProbability = 0;
    double averageLogProbability = 0;  // over the tokens and the end of text
    double compressionRatio = 0;
    // Of a repetitive decode that started over (as after audio cut short): the tokens of its
    // first pass; 0 otherwise.
    std::size_t firstPass = 0;
};

// The text's length over its zlib-compressed length: high for text that repeats itself.
double compressionRatio(std::string_view text);

// Greedy decoding with Whisper's rules and gates over a fresh text decoder.
class Decoding {
  public:
    // Whisper's gates (its transcribe defaults) and the bounds of this engine; bench/README.md
    // says where each comes from.
    static constexpr double noSpeechThreshold = 0.6;
    static constexpr double logProbabilityThreshold = -1.0;
    static constexpr double compressionRatioThreshold = 2.4;
    static constexpr double tokensPerSecond = 12;
    static constexpr std::size_t extraTokens = 10;
    static constexpr std::size_t promptTokens = 223;

    Decoding(const DecodingRules& rules, const Tokenizer& tokenizer)
        : rules_(rules), tokenizer_(tokenizer) {}

    // The prompt of earlier settled text: <|startofprev|>, then the last promptTokens tokens
    // of " " + `settled`; none without settled text or a prompt token.
    std::vector<std::int32_t> prompt(std::string_view settled) const;

    // Decodes `audioSeconds` of audio through `source`, which holds no text yet: the prompt, the
    // start sequence and the forced `prefix` (text tokens) in one pass, then a token at a time
    // until the end of text, a bound, or `givesUp`. With `firstPassOnly` it also stops, as
    // starting over, once the two tokens after a sentence end past the prefix repeat two of the
    // text's first three (whatever their case): a phrase said again then is taken for one.
    Decoded decode(LogitsSource& source, double audioSeconds, std::span<const std::int32_t> prompt,
                   std::span<const std::int32_t> prefix = {}, const GivesUp& givesUp = {},
                   bool firstPassOnly = false) const;

  private:
    const DecodingRules& rules_;
    const Tokenizer& tokenizer_;
};

}  // namespace platform::linuxworld::whisper
