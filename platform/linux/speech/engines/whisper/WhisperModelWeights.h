#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/speech/engines/whisper/ModelConfig.h"
#include "platform/linux/speech/engines/whisper/Safetensors.h"

// Where each of a Whisper model's tensors lies in its mapped weights file, checked against the
// model's dimensions. Pointers into the mapping: they live as long as it does.
namespace platform::linuxworld::whisper {

class OutputLayer;

// y = x W^T + b, W stored as `outputs` rows of `inputs`; `bias` is null where the checkpoint
// has none (the attention keys).
struct Linear {
    const float* weight = nullptr;
    const float* bias = nullptr;
    int outputs = 0;
    int inputs = 0;
};

// out[rows] = in[rows] W^T + b, through `beta`: 1 adds to what `out` holds.
void apply(const Linear& linear, const float* in, int rows, float* out, float beta = 0);

struct Norm {
    const float* gain = nullptr;
    const float* bias = nullptr;
};

struct AttentionWeights {
    Linear query, key, value, out;
};

struct EncoderLayer {
    Norm attentionNorm;
    AttentionWeights attention;
    Norm ffnNorm;
    Linear fc1, fc2;
};

struct DecoderLayer {
    Norm selfNorm;
    AttentionWeights self;
    Norm crossNorm;
    AttentionWeights cross;
    Norm ffnNorm;
    Linear fc1, fc2;
};

struct WhisperWeights {
    // Convolutions as matrices: `outputs` rows of inputs x 3 taps, each input's taps together.
    Linear conv1, conv2;
    const float* audioPositions = nullptr;  // audioPositions rows of width
    std::vector<EncoderLayer> encoder;
    Norm encoderNorm;
    const float* tokens = nullptr;  // vocabularySize rows of width; also the output layer
    std::shared_ptr<const OutputLayer> output;  // over `tokens`, made by WhisperModel::load
    const float* textPositions = nullptr;       // textPositions rows of width
    std::vector<DecoderLayer> decoder;
    Norm decoderNorm;

    // Every tensor of `config`'s model found in `index` over `file`, or none, with `refusal` set
    // to the first that is missing, not F32, of another shape or not aligned for floats.
    static std::optional<WhisperWeights> find(const ModelConfig& config,
                                              const SafetensorsIndex& index, const std::byte* file,
                                              std::string& refusal);
};

}  // namespace platform::linuxworld::whisper
