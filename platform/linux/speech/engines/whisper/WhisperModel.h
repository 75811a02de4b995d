#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/linux/speech/engines/whisper/ModelConfig.h"

// A Whisper model's weights, read in place from a model folder in the transformers layout
// (`config.json`, `model.safetensors` in F32), and its encoder.
namespace platform::linuxworld::whisper {

struct WhisperWeights;
class SafetensorsMapping;

// The encoder's output for one stretch of audio: `positions` rows of `width` floats.
struct AudioContext {
    int positions = 0;
    int width = 0;
    std::vector<float> states;
};

class WhisperModel {
  public:
    // Reads `folder`'s `config.json` and maps its `model.safetensors`, checking every tensor's
    // name, type, shape and place in the file. None, with `refusal` set to the reason in words,
    // when the model is unusable. Loading also bounds the BLAS threads (Blas.h).
    static std::unique_ptr<WhisperModel> load(const std::filesystem::path& folder,
                                              std::string& refusal);
    ~WhisperModel();
    WhisperModel(const WhisperModel&) = delete;
    WhisperModel& operator=(const WhisperModel&) = delete;

    const ModelConfig& dimensions() const { return config_; }

    // Encodes `mel`: melBins rows of `frames` floats each (each bin's frames contiguous), frames
    // even, 2 to 2 * audioPositions (3000 for 30 s). The context has frames / 2 positions. False
    // when the input breaks those bounds, the model's file went away (`gone`), or `givesUp`
    // turned true (asked before each layer's attention and its feed-forward part). One thread at a
    // time: it reuses its working memory.
    bool encode(std::span<const float> mel, int frames, AudioContext& context,
                const std::function<bool()>& givesUp = {});

    // Whether the model's file shrank under its mapping (truncated, say): what was computed from
    // it since is garbage, and every later call fails. It never turns back.
    bool gone() const;

    const WhisperWeights& weights() const { return *weights_; }

  private:
    struct Workspace;
    WhisperModel(ModelConfig config, std::unique_ptr<SafetensorsMapping> file,
                 std::unique_ptr<WhisperWeights> weights);

    ModelConfig config_;
    std::unique_ptr<SafetensorsMapping> file_;
    std::unique_ptr<WhisperWeights> weights_;
    std::unique_ptr<Workspace> workspace_;
};

}  // namespace platform::linuxworld::whisper
