#include "platform/linux/speech/engines/whisper/ModelConfig.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace platform::linuxworld::whisper {

namespace {

// The largest dimension taken: far above any Whisper model's (51,866 tokens, 1,280 wide), small
// enough that products of two stay well inside 64 bits and sizes inside `int`.
constexpr std::int64_t largestDimension = 1 << 20;

bool readDimension(const nlohmann::json& object, const char* key, int& value,
                   std::string& refusal) {
    const auto found = object.find(key);
    if (found == object.end()) {
        refusal = std::string("config.json has no ") + key;
        return false;
    }
    if (!found->is_number_integer()) {
        refusal = std::string("config.json's ") + key + " is not an integer";
        return false;
    }
    const auto number = found->is_number_unsigned()
                            ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                  found->get<std::uint64_t>(), largestDimension + 1))
                            : found->get<std::int64_t>();
    if (number < 1 || number > largestDimension) {
        refusal = std::string("config.json's ") + key + " is " + found->dump() +
                  ", not between 1 and " + std::to_string(largestDimension);
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

}  // namespace

std::optional<ModelConfig> readModelConfig(std::string_view json, std::string& refusal) {
    const auto object = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (!object.is_object()) {
        refusal = "config.json is not a JSON object";
        return std::nullopt;
    }
    ModelConfig config;
    const struct {
        const char* key;
        int ModelConfig::*field;
    } dimensions[] = {
        {"num_mel_bins", &ModelConfig::melBins},
        {"d_model", &ModelConfig::width},
        {"encoder_layers", &ModelConfig::encoderLayers},
        {"encoder_attention_heads", &ModelConfig::encoderHeads},
        {"encoder_ffn_dim", &ModelConfig::encoderFfn},
        {"decoder_layers", &ModelConfig::decoderLayers},
        {"decoder_attention_heads", &ModelConfig::decoderHeads},
        {"decoder_ffn_dim", &ModelConfig::decoderFfn},
        {"max_source_positions", &ModelConfig::audioPositions},
        {"max_target_positions", &ModelConfig::textPositions},
        {"vocab_size", &ModelConfig::vocabularySize},
    };
    for (const auto& dimension : dimensions) {
        if (!readDimension(object, dimension.key, config.*dimension.field, refusal)) {
            return std::nullopt;
        }
    }
    // Whisper's own arithmetic, which is the only one computed here.
    if (const auto activation = object.find("activation_function");
        activation != object.end() && *activation != "gelu") {
        refusal = "config.json's activation_function is not gelu";
        return std::nullopt;
    }
    if (const auto scaled = object.find("scale_embedding");
        scaled != object.end() && *scaled != false) {
        refusal = "config.json's scale_embedding is not false";
        return std::nullopt;
    }
    if (config.width % config.encoderHeads != 0 || config.width % config.decoderHeads != 0) {
        refusal =
            "config.json's attention heads do not divide d_model " + std::to_string(config.width);
        return std::nullopt;
    }
    return config;
}

}  // namespace platform::linuxworld::whisper
