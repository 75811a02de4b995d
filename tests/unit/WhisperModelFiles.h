/*
 * Builds a loadable Whisper model from nothing but a set of dimensions. One ModelConfig feeds both
 * halves: configJson turns it into the settings, whisperTensors into named weights of matching
 * shapes, which safetensorsBytes packs into one string. writeModel then puts both into a folder,
 * usually one that TemporaryFolder owns. Every stage hands on a plain value, so a test can alter
 * the JSON, a tensor or the packed bytes before the next stage. Settings and weights agree only
 * when both come from the same ModelConfig.
 */
#pragma once

// Small Whisper model folders written by tests: a config.json and a model.safetensors in the
// transformers layout, of dimensions small enough to check by hand, with seeded weights.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "platform/linux/speech/engines/whisper/ModelConfig.h"

namespace whisper_files {

using platform::linuxworld::whisper::ModelConfig;

// The numbers depend on each other: the width must divide by the head counts (8 / 2 = 4 values per
// head), and specialsFrom must lie inside the vocabulary, here leaving ids 17 to 19 from it up.
inline ModelConfig smallConfig() {
    ModelConfig config;
    config.melBins = 4;
    config.width = 8;
    config.encoderLayers = 2;
    config.encoderHeads = 2;
    config.encoderFfn = 16;
    config.decoderLayers = 2;
    config.decoderHeads = 2;
    config.decoderFfn = 16;
    config.audioPositions = 6;
    config.textPositions = 8;
    config.vocabularySize = 20;
    config.specialsFrom = 17;
    return config;
}

// The names on the left are those of the transformers config.json. specialsFrom is written as
// eos_token_id, while the activation and scale_embedding are fixed; a test that wants others edits
// the returned object.
inline nlohmann::json configJson(const ModelConfig& c) {
    return {{"num_mel_bins", c.melBins},
            {"d_model", c.width},
            {"encoder_layers", c.encoderLayers},
            {"encoder_attention_heads", c.encoderHeads},
            {"encoder_ffn_dim", c.encoderFfn},
            {"decoder_layers", c.decoderLayers},
            {"decoder_attention_heads", c.decoderHeads},
            {"decoder_ffn_dim", c.decoderFfn},
            {"max_source_positions", c.audioPositions},
            {"max_target_positions", c.textPositions},
            {"vocab_size", c.vocabularySize},
            {"eos_token_id", c.specialsFrom},
            {"activation_function", "gelu"},
            {"scale_embedding", false}};
}

// The data is raw bytes, and nothing here ties its size to shape or dtype. For a well-formed F32
// tensor it is elements(shape) * 4 bytes.
struct Tensor {
    std::string name;
    std::string dtype = "F32";
    std::vector<std::uint64_t> shape;
    std::vector<unsigned char> data;
};

// An empty shape gives 1, the count of a scalar, and an extent of 0 gives 0.
inline std::uint64_t elements(const std::vector<std::uint64_t>& shape) {
    std::uint64_t n = 1;
    for (auto extent : shape) n *= extent;
    return n;
}

// Every tensor the model of `c` has, F32 values drawn from `seed` at the scale of a trained
// model's (norm gains near 1).
inline std::vector<Tensor> whisperTensors(const ModelConfig& c, unsigned seed = 1) {
    // One generator runs through all the tensors, so the weights depend on the order of the add
    // calls as well as on the seed. A tensor added or moved changes the values of those drawn
    // after it.
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0.0f, 0.3f);
    std::vector<Tensor> tensors;
    const auto add = [&](const std::string& name, std::vector<std::uint64_t> shape,
                         float offset = 0) {
        Tensor tensor{name, "F32", shape, {}};
        std::vector<float> values(elements(shape));
        for (auto& value : values) value = offset + normal(random);
        tensor.data.resize(values.size() * sizeof(float));
        std::memcpy(tensor.data.data(), values.data(), tensor.data.size());
        tensors.push_back(std::move(tensor));
    };
    const std::uint64_t w = c.width;
    // Weights are stored as output by input, PyTorch's order for a linear layer: with smallConfig,
    // fc1 is {16, 8} and fc2 is {8, 16}.
    const auto linear = [&](const std::string& name, std::uint64_t out, std::uint64_t in,
                            bool biased = true) {
        add(name + ".weight", {out, in});
        if (biased) add(name + ".bias", {out});
    };
    const auto norm = [&](const std::string& name) {
        add(name + ".weight", {w}, 1.0f);
        add(name + ".bias", {w});
    };
    const auto attention = [&](const std::string& name) {
        linear(name + ".q_proj", w, w);
        // Whisper's key projection has no bias, so an attention block comes to seven tensors, not
        // eight.
        linear(name + ".k_proj", w, w, false);
        linear(name + ".v_proj", w, w);
        linear(name + ".out_proj", w, w);
    };
    // A transformer layer: a decoder's also attends to the encoder's output.
    const auto layer = [&](const std::string& name, std::uint64_t ffn, bool crossAttention) {
        norm(name + ".self_attn_layer_norm");
        attention(name + ".self_attn");
        // These add 9 tensors to the 15 of an encoder layer, 24 in all for a decoder layer.
        if (crossAttention) {
            norm(name + ".encoder_attn_layer_norm");
            attention(name + ".encoder_attn");
        }
        norm(name + ".final_layer_norm");
        linear(name + ".fc1", ffn, w);
        linear(name + ".fc2", w, ffn);
    };
    // Convolution weights are output channels, input channels, kernel width: {8, 4, 3} with
    // smallConfig, 96 values.
    add("model.encoder.conv1.weight", {w, std::uint64_t(c.melBins), 3});
    add("model.encoder.conv1.bias", {w});
    add("model.encoder.conv2.weight", {w, w, 3});
    add("model.encoder.conv2.bias", {w});
    add("model.encoder.embed_positions.weight", {std::uint64_t(c.audioPositions), w});
    for (int i = 0; i < c.encoderLayers; ++i) {
        layer("model.encoder.layers." + std::to_string(i), c.encoderFfn, false);
    }
    norm("model.encoder.layer_norm");
    // There is no output projection in the list, because Whisper reuses the token embedding for
    // its logits.
    add("model.decoder.embed_tokens.weight", {std::uint64_t(c.vocabularySize), w});
    add("model.decoder.embed_positions.weight", {std::uint64_t(c.textPositions), w});
    for (int i = 0; i < c.decoderLayers; ++i) {
        layer("model.decoder.layers." + std::to_string(i), c.decoderFfn, true);
    }
    norm("model.decoder.layer_norm");
    return tensors;
}

// The file's bytes: the header lists the tensors in order, their data back to back.
inline std::string safetensorsBytes(const std::vector<Tensor>& tensors) {
    nlohmann::json header = {{"__metadata__", {{"format", "pt"}}}};
    std::string data;
    for (const auto& tensor : tensors) {
        // Offsets count from the start of the data, not of the file, and must be taken before the
        // append below moves the end. With smallConfig the first tensor, 96 floats, gets [0, 384]
        // and the next, 8 floats, [384, 416].
        header[tensor.name] = {{"dtype", tensor.dtype},
                               {"shape", tensor.shape},
                               {"data_offsets", {data.size(), data.size() + tensor.data.size()}}};
        data.append(reinterpret_cast<const char*>(tensor.data.data()), tensor.data.size());
    }
    std::string text = header.dump();
    // Padded so that the data starts 8-aligned, as writers do.
    text.append((8 - text.size() % 8) % 8, ' ');
    // The file opens with the header's length as 8 bytes, lowest first, and the length includes
    // the padding. A header of 300 characters is padded to 304, 0x130, and so written as 30 01 and
    // six zeros.
    std::string file(8, '\0');
    for (int i = 0; i < 8; ++i) file[i] = static_cast<char>(text.size() >> (8 * i) & 0xff);
    return file + text + data;
}

// A folder of its own under the temporary folder, removed with its contents.
class TemporaryFolder {
  public:
    TemporaryFolder() {
        // ctest runs tests side by side, each in a process of its own: the pid keeps them apart.
        static int made = 0;
        // The counter tells apart several folders made by one process.
        path_ = std::filesystem::temp_directory_path() /
                ("dictate-whisper-" + std::to_string(::getpid()) + "-" + std::to_string(made++));
        std::filesystem::create_directories(path_);
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        // The error_code overload reports a failed removal instead of throwing, which in a
        // destructor would end the test process.
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    // The stream is a temporary, closed at the end of this statement, so the bytes can be read
    // back as soon as the function returns. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

// The weights are taken as they are and not compared with the config, so a test can pass cut or
// mismatched bytes.
inline void writeModel(const std::filesystem::path& folder, const nlohmann::json& config,
                       const std::string& weights) {
    std::filesystem::create_directories(folder);
    writeFile(folder / "config.json", config.dump());
    writeFile(folder / "model.safetensors", weights);
}

}  // namespace whisper_files
