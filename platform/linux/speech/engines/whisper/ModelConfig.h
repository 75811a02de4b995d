#pragma once

#include <optional>
#include <string>
#include <string_view>

// The dimensions of a Whisper model, as its `config.json` states them.
namespace platform::linuxworld::whisper {

struct ModelConfig {
    int melBins = 0;         // num_mel_bins: rows of the log-mel input
    int width = 0;           // d_model: the width of every hidden state
    int encoderLayers = 0;   // encoder_layers
    int encoderHeads = 0;    // encoder_attention_heads; divides the width
    int encoderFfn = 0;      // encoder_ffn_dim
    int decoderLayers = 0;   // decoder_layers
    int decoderHeads = 0;    // decoder_attention_heads; divides the width
    int decoderFfn = 0;      // decoder_ffn_dim
    int audioPositions = 0;  // max_source_positions: encoder outputs of a 30-s window
    int textPositions = 0;   // max_target_positions: the longest text, tokens
    int vocabularySize = 0;  // vocab_size: rows of the token embedding, logits per token
    // eos_token_id: Whisper's special tokens are it and every one after it; vocabularySize when
    // it is missing or out of range.
    int specialsFrom = 0;

    bool operator==(const ModelConfig&) const = default;
};

// Reads `config.json`'s text. None, with `refusal` set to the reason in words, when it is not a
// JSON object, a dimension is missing, not an integer or out of range (more than Whisper's 1500
// audio or 448 text positions, say), or heads do not divide the width.
std::optional<ModelConfig> readModelConfig(std::string_view json, std::string& refusal);

}  // namespace platform::linuxworld::whisper
