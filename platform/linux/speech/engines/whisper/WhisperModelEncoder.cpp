// The encoder: two convolutions, the positions, pre-norm transformer layers, a final norm.
#include <algorithm>

#include "platform/linux/speech/engines/whisper/Attention.h"
#include "platform/linux/speech/engines/whisper/Blas.h"
#include "platform/linux/speech/engines/whisper/Kernels.h"
#include "platform/linux/speech/engines/whisper/SafetensorsMapping.h"
#include "platform/linux/speech/engines/whisper/WhisperModel.h"
#include "platform/linux/speech/engines/whisper/WhisperModelWeights.h"

namespace platform::linuxworld::whisper {

// Working memory of one encode, kept for the next: its largest parts are the convolutions'
// unrolled inputs and one head's attention scores.
struct WhisperModel::Workspace {
    // `encode` resizes these on each call, and a vector that shrinks keeps its capacity, so after
    // the longest audio so far no call allocates again. They hold leftovers between calls: each
    // part must be written before it is read.
    std::vector<float> columns, convolved, normed, queries, keys, values, attended, scores, ffn;
};

// Defined here because `make_unique` needs the whole of `Workspace`, which the header only
// declares.
WhisperModel::WhisperModel(ModelConfig config, std::unique_ptr<SafetensorsMapping> file,
                           std::unique_ptr<WhisperWeights> weights)
    : config_(config),
      file_(std::move(file)),
      weights_(std::move(weights)),
      workspace_(std::make_unique<Workspace>()) {}

// The `unique_ptr` members can only be destroyed where `Workspace`, the mapping and the weights
// are complete types, so this can't be defaulted in the header.
WhisperModel::~WhisperModel() = default;

namespace {

// The columns of a 3-tap convolution with padding 1: row t holds, for each input channel c, the
// inputs at t * stride - 1, t * stride, t * stride + 1 (0 outside), read as in(c, time).
template <typename Input>
void unroll(int outRows, int stride, int channels, int inLength, Input in,
            std::vector<float>& columns) {
    columns.resize(static_cast<std::size_t>(outRows) * channels * 3);
    for (int t = 0; t < outRows; ++t) {
        float* row = columns.data() + static_cast<std::size_t>(t) * channels * 3;
        for (int c = 0; c < channels; ++c) {
            for (int tap = 0; tap < 3; ++tap) {
                // With stride 2, row 0 reads times -1, 0 and 1, the first as 0, and row 1 reads 1,
                // 2 and 3. With stride 1 over 3000 frames, the last row reads 2998, 2999 and 3000,
                // the last as 0.
                const int time = t * stride + tap - 1;
                row[c * 3 + tap] = time >= 0 && time < inLength ? in(c, time) : 0.0f;
            }
        }
    }
}

}  // namespace

bool WhisperModel::encode(std::span<const float> mel, int frames, AudioContext& context,
                          const std::function<bool()>& givesUp) {
    const int bins = config_.melBins;
    // An odd count would lose a frame when the second convolution halves it, and more than twice
    // `audioPositions` would read past the table of positions added below. The lower bound is
    // tested first, so the casts never see a negative number.
    if (frames < 2 || frames % 2 != 0 || frames > 2 * config_.audioPositions ||
        mel.size() != static_cast<std::size_t>(bins) * static_cast<std::size_t>(frames) || gone()) {
        return false;
    }
    const auto& weights = *weights_;
    auto& work = *workspace_;
    const int width = config_.width;
    const int positions = frames / 2;
    const auto size = static_cast<std::size_t>(positions) * width;

    unroll(
        frames, 1, bins, frames,
        [&](int c, int t) { return mel[static_cast<std::size_t>(c) * frames + t]; }, work.columns);
    work.convolved.resize(static_cast<std::size_t>(frames) * width);
    // With the inputs unrolled, the convolution is one matrix product: each of the `width` filters
    // is a row of `bins * 3` weights, in the same channel-then-tap order as a row of `columns`.
    multiplyTransposed(frames, width, bins * 3, work.columns.data(), bins * 3, weights.conv1.weight,
                       bins * 3, work.convolved.data(), width);
    kernels::addBiasGelu(work.convolved.data(), static_cast<std::size_t>(frames),
                         static_cast<std::size_t>(width), weights.conv1.bias);
    const float* first = work.convolved.data();
    // The first convolution's output has its channels contiguous for each frame, unlike `mel`, so
    // the index is turned round. `columns` can be reused, since its product is already in
    // `convolved`.
    unroll(
        positions, 2, width, frames,
        [&](int c, int t) { return first[static_cast<std::size_t>(t) * width + c]; }, work.columns);
    // The caller's vector is the running state of all the layers, which saves a copy at the end.
    // After a false return past this point it holds a half-made result, while `positions` and
    // `width` are still the old ones.
    auto& x = context.states;
    x.resize(size);
    multiplyTransposed(positions, width, width * 3, work.columns.data(), width * 3,
                       weights.conv2.weight, width * 3, x.data(), width);
    kernels::addBiasGelu(x.data(), static_cast<std::size_t>(positions),
                         static_cast<std::size_t>(width), weights.conv2.bias);
    // Shorter audio takes the first `positions` rows of the table.
    kernels::add(x.data(), weights.audioPositions, size);

    for (auto* buffer : {&work.normed, &work.queries, &work.keys, &work.values, &work.attended}) {
        buffer->resize(size);
    }
    // Grows with the square of the audio: 1500 positions need 2.25 million floats, about 9 MB, and
    // 500 need a ninth of that.
    work.scores.resize(static_cast<std::size_t>(positions) * positions);
    work.ffn.resize(static_cast<std::size_t>(positions) * config_.encoderFfn);
    const AttentionShape shape{config_.encoderHeads, width, width, width, width};
    for (const auto& layer : weights.encoder) {
        if (givesUp && givesUp()) return false;
        kernels::layerNorm(x.data(), work.normed.data(), static_cast<std::size_t>(positions),
                           static_cast<std::size_t>(width), layer.attentionNorm.gain,
                           layer.attentionNorm.bias);
        apply(layer.attention.query, work.normed.data(), positions, work.queries.data());
        apply(layer.attention.key, work.normed.data(), positions, work.keys.data());
        apply(layer.attention.value, work.normed.data(), positions, work.values.data());
        attend(shape, work.queries.data(), positions, work.keys.data(), work.values.data(),
               positions, -1, work.scores.data(), work.attended.data());
        // The 1 is `beta`: the product is added to what `x` holds, which is the residual
        // connection. So the norm above writes to `normed` and leaves `x` as it was.
        apply(layer.attention.out, work.attended.data(), positions, x.data(), 1);
        if (givesUp && givesUp()) return false;

        kernels::layerNorm(x.data(), work.normed.data(), static_cast<std::size_t>(positions),
                           static_cast<std::size_t>(width), layer.ffnNorm.gain, layer.ffnNorm.bias);
        // Not `apply`, since the bias and the GELU that must follow it are done together in the
        // next call.
        multiplyTransposed(positions, layer.fc1.outputs, width, work.normed.data(), width,
                           layer.fc1.weight, width, work.ffn.data(), layer.fc1.outputs);
        kernels::addBiasGelu(work.ffn.data(), static_cast<std::size_t>(positions),
                             static_cast<std::size_t>(layer.fc1.outputs), layer.fc1.bias);
        apply(layer.fc2, work.ffn.data(), positions, x.data(), 1);
    }
    // In place, as no residual needs the state from before this norm.
    kernels::layerNorm(x.data(), x.data(), static_cast<std::size_t>(positions),
                       static_cast<std::size_t>(width), weights.encoderNorm.gain,
                       weights.encoderNorm.bias);
    context.positions = positions;
    context.width = width;
    // Asked again because the file may have shrunk during the layers, which would make the states
    // garbage though every step ran.
    return !gone();
}

}  // namespace platform::linuxworld::whisper
