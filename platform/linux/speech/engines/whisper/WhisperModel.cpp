#include "platform/linux/speech/engines/whisper/WhisperModel.h"

#include <fstream>
#include <iterator>

#include "platform/linux/speech/engines/whisper/Blas.h"
#include "platform/linux/speech/engines/whisper/OutputLayer.h"
#include "platform/linux/speech/engines/whisper/SafetensorsMapping.h"
#include "platform/linux/speech/engines/whisper/WhisperModelWeights.h"

namespace platform::linuxworld::whisper {

namespace {

// A model's config.json is a few kilobytes; a larger one is not a model's.
constexpr std::streamsize configLimit = 1 << 20;

std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
    // Only a regular file: a FIFO in the user's folder would block the read.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(static_cast<std::size_t>(configLimit) + 1, '\0');
    in.read(text.data(), configLimit + 1);
    if (in.bad() || in.gcount() > configLimit) return std::nullopt;
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

}  // namespace

std::unique_ptr<WhisperModel> WhisperModel::load(const std::filesystem::path& folder,
                                                 std::string& refusal) {
    const auto configText = readSmallFile(folder / "config.json");
    if (!configText) {
        refusal = "config.json is missing, unreadable or larger than 1 MB";
        return nullptr;
    }
    const auto config = readModelConfig(*configText, refusal);
    if (!config) return nullptr;
    if (!blasLibrary()) {
        refusal = "OpenBLAS (libopenblas.so.0) is not installed";
        return nullptr;
    }
    auto file = SafetensorsMapping::open(folder / "model.safetensors", refusal);
    if (!file) return nullptr;
    const auto index = SafetensorsIndex::read(file->bytes(), refusal);
    if (!index) return nullptr;
    auto weights = WhisperWeights::find(*config, *index, file->bytes().data(), refusal);
    if (!weights) return nullptr;
    // The F32 embedding's pages go once halved: the scan reads the copy, and the few rows read
    // in F32 are read from the file, since a fault would map the 64 KB around each again.
    const SafetensorsMapping& mapping = *file;
    weights->output = std::make_shared<const OutputLayer>(
        weights->tokens, config->vocabularySize, config->width, config->specialsFrom, true,
        [&mapping](const float* from, std::size_t floats) {
            mapping.release(from, floats * sizeof(float));
        },
        [&mapping](const float* from, float* to, std::size_t floats) {
            mapping.read(from, to, floats * sizeof(float));
        });
    if (file->gone()) {
        refusal = "model.safetensors shrank while it was read";
        return nullptr;
    }
    limitBlasThreads();
    return std::unique_ptr<WhisperModel>(new WhisperModel(
        *config, std::move(file), std::make_unique<WhisperWeights>(std::move(*weights))));
}

bool WhisperModel::gone() const {
    return file_->gone();
}

}  // namespace platform::linuxworld::whisper
