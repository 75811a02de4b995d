/*
 * Finds the encoder's and decoder's weights in a safetensors index and applies a linear layer to
 * rows of input. No weight is copied: what is found are pointers into the file's bytes, which must
 * stay mapped for as long as the weights are used. The lookups run straight through without a
 * check after each one. The first that fails records its reason and makes the later ones return
 * null at once, and a single test at the end turns that into a refusal.
 */
#include "platform/linux/speech/engines/whisper/WhisperModelWeights.h"

#include <cstdint>
#include <initializer_list>

#include "platform/linux/speech/engines/whisper/Blas.h"
#include "platform/linux/speech/engines/whisper/Kernels.h"

namespace platform::linuxworld::whisper {

namespace {

// For refusals: 1280, 80 and 3 give "[1280, 80, 3]", and a scalar's empty shape gives "[]".
std::string shapeText(const std::vector<std::uint64_t>& shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        text += (i ? ", " : "") + std::to_string(shape[i]);
    }
    return text + "]";
}

// Finds tensors by name, remembering the first refusal.
class Finder {
  public:
    Finder(const SafetensorsIndex& index, const std::byte* file, std::string& refusal)
        : index_(index), file_(file), refusal_(refusal) {}

    const float* tensor(const std::string& name, std::initializer_list<int> extents) {
        // Keeps the first reason: a later failure would overwrite `refusal_`.
        if (!ok_) return nullptr;
        const auto* tensor = index_.find(name);
        if (!tensor) return fail("the weights file has no tensor " + name);
        if (tensor->dtype != "F32") {
            return fail("tensor " + name + " is " + tensor->dtype + ", and only F32 is read");
        }
        // Compared whole, so the number of dimensions and their order count too: a transposed
        // matrix is refused even though it has as many floats.
        const std::vector<std::uint64_t> wanted(extents.begin(), extents.end());
        if (tensor->shape != wanted) {
            return fail("tensor " + name + " has shape " + shapeText(tensor->shape) + ", not " +
                        shapeText(wanted));
        }
        // Reading a float at a misaligned address is undefined. An offset of 4096 passes and 4098
        // is refused; this holds for the address as long as `file_` is itself aligned.
        if (tensor->offset % alignof(float) != 0) {
            return fail("tensor " + name + " is not aligned for F32");
        }
        return reinterpret_cast<const float*>(file_ + tensor->offset);
    }

    // The weight is a row of `inputs` floats for each output. Without a bias the pointer is null,
    // which `apply` takes as none to add. Braces evaluate in order, so a refusal names the weight
    // before the bias.
    Linear linear(const std::string& name, int outputs, int inputs, bool biased = true) {
        return {tensor(name + ".weight", {outputs, inputs}),
                biased ? tensor(name + ".bias", {outputs}) : nullptr, outputs, inputs};
    }

    // The three taps of each input channel are contiguous in the file, so the tensor is read as a
    // matrix with `inputs * 3` columns: 80 mel bins make rows of 240. The encoder unrolls its
    // input to match.
    Linear convolution(const std::string& name, int outputs, int inputs) {
        return {tensor(name + ".weight", {outputs, inputs, 3}), tensor(name + ".bias", {outputs}),
                outputs, inputs * 3};
    }

    Norm norm(const std::string& name, int width) {
        return {tensor(name + ".weight", {width}), tensor(name + ".bias", {width})};
    }

    // Whisper's key projection has no bias, so asking for one would refuse a good model.
    AttentionWeights attention(const std::string& name, int width) {
        return {linear(name + ".q_proj", width, width),
                linear(name + ".k_proj", width, width, false),
                linear(name + ".v_proj", width, width), linear(name + ".out_proj", width, width)};
    }

    bool ok() const { return ok_; }

  private:
    // Returns null so that `tensor` can fail and return in one statement.
    const float* fail(std::string why) {
        ok_ = false;
        refusal_ = std::move(why);
        return nullptr;
    }

    const SafetensorsIndex& index_;
    const std::byte* file_;
    std::string& refusal_;
    bool ok_ = true;
};

}  // namespace

// `out` takes `rows` rows of `linear.outputs` floats. With `beta` 1 the product is added to what
// is there; the bias comes after, so it is added once either way. `in` and `out` must not overlap.
void apply(const Linear& linear, const float* in, int rows, float* out, float beta) {
    multiplyTransposed(rows, linear.outputs, linear.inputs, in, linear.inputs, linear.weight,
                       linear.inputs, out, linear.outputs, beta);
    if (linear.bias) {
        kernels::addBias(out, static_cast<std::size_t>(rows),
                         static_cast<std::size_t>(linear.outputs), linear.bias);
    }
}

std::optional<WhisperWeights> WhisperWeights::find(const ModelConfig& config,
                                                   const SafetensorsIndex& index,
                                                   const std::byte* file, std::string& refusal) {
    Finder finder(index, file, refusal);
    const int width = config.width;
    WhisperWeights weights;
    weights.conv1 = finder.convolution("model.encoder.conv1", width, config.melBins);
    weights.conv2 = finder.convolution("model.encoder.conv2", width, width);
    weights.audioPositions =
        finder.tensor("model.encoder.embed_positions.weight", {config.audioPositions, width});
    for (int i = 0; i < config.encoderLayers; ++i) {
        const auto layer = "model.encoder.layers." + std::to_string(i);
        // The values fill the layer by position, so their order must be that of its fields.
        // Despite its name, `final_layer_norm` is the norm before the feed-forward part.
        weights.encoder.push_back({
            finder.norm(layer + ".self_attn_layer_norm", width),
            finder.attention(layer + ".self_attn", width),
            finder.norm(layer + ".final_layer_norm", width),
            finder.linear(layer + ".fc1", config.encoderFfn, width),
            finder.linear(layer + ".fc2", width, config.encoderFfn),
        });
    }
    weights.encoderNorm = finder.norm("model.encoder.layer_norm", width);
    // One row for each token. `WhisperModel::load` builds the output layer from this same table.
    weights.tokens =
        finder.tensor("model.decoder.embed_tokens.weight", {config.vocabularySize, width});
    weights.textPositions =
        finder.tensor("model.decoder.embed_positions.weight", {config.textPositions, width});
    for (int i = 0; i < config.decoderLayers; ++i) {
        const auto layer = "model.decoder.layers." + std::to_string(i);
        // As in the encoder, with the attention over the encoder's states and its norm in between.
        // Its projections are square too, so those states must have the decoder's width.
        weights.decoder.push_back({
            finder.norm(layer + ".self_attn_layer_norm", width),
            finder.attention(layer + ".self_attn", width),
            finder.norm(layer + ".encoder_attn_layer_norm", width),
            finder.attention(layer + ".encoder_attn", width),
            finder.norm(layer + ".final_layer_norm", width),
            finder.linear(layer + ".fc1", config.decoderFfn, width),
            finder.linear(layer + ".fc2", width, config.decoderFfn),
        });
    }
    weights.decoderNorm = finder.norm("model.decoder.layer_norm", width);
    // Until here any pointer may be null. Past it, only the biases of the key projections are.
    if (!finder.ok()) return std::nullopt;
    return weights;
}

}  // namespace platform::linuxworld::whisper
