#include "platform/linux/speech/engines/whisper/WhisperModel.h"

#include "platform/linux/speech/engines/whisper/SafetensorsMapping.h"

namespace platform::linuxworld::whisper {

struct WhisperWeights {};
class WeightsFile {};

std::unique_ptr<WhisperModel> WhisperModel::load(const std::filesystem::path&,
                                                 std::string& refusal) {
    refusal = "Whisper models are not read yet";
    return nullptr;
}

WhisperModel::WhisperModel(ModelConfig config, std::unique_ptr<WeightsFile> file,
                           std::unique_ptr<WhisperWeights> weights)
    : config_(config), file_(std::move(file)), weights_(std::move(weights)) {}

WhisperModel::~WhisperModel() = default;

bool WhisperModel::encode(std::span<const float>, int, AudioContext&) const {
    return false;
}

bool WhisperModel::gone() const {
    return false;
}

}  // namespace platform::linuxworld::whisper
