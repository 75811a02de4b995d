/*
 * Runs Whisper's decoder layers over a text that grows call by call, keeping each layer's keys and
 * values so that earlier tokens are not computed again. A successful start has to come first: it
 * turns the audio into cross-attention keys and values and sets positions, which feed takes as the
 * sign that there is audio. Each feed then writes its rows behind the cached ones, and length_
 * alone says how many of them count. The working buffers are shared between calls, so one decoder
 * can run only one feed at a time.
 */
#include "platform/linux/speech/engines/whisper/TextDecoder.h"

#include <algorithm>

#include "platform/linux/speech/engines/whisper/Attention.h"
#include "platform/linux/speech/engines/whisper/Blas.h"
#include "platform/linux/speech/engines/whisper/Kernels.h"
#include "platform/linux/speech/engines/whisper/OutputLayer.h"
#include "platform/linux/speech/engines/whisper/WhisperModelWeights.h"

namespace platform::linuxworld::whisper {

// Per layer: the audio's keys and values (positions rows each), and the text's (capacity rows
// each, length() of them filled). Then the working memory of one feed.
struct TextDecoder::State {
    // 0 means there is no audio to attend to, and feed refuses.
    int positions = 0;
    std::vector<std::vector<float>> audioKeys, audioValues, textKeys, textValues;
    std::vector<float> x, normed, queries, attended, scores, ffn, widened;
};

namespace {

// Widens before multiplying, so that the product is not limited to the range of int.
std::size_t count(int a, int b) {
    return static_cast<std::size_t>(a) * static_cast<std::size_t>(b);
}

}  // namespace

TextDecoder::TextDecoder(const WhisperModel& model)
    : model_(model), state_(std::make_unique<State>()) {
    const auto& config = model.dimensions();
    const auto layers = static_cast<std::size_t>(config.decoderLayers);
    // Allocated at full capacity here, because feed writes at a row offset and never resizes them.
    for (auto* cache : {&state_->textKeys, &state_->textValues}) {
        cache->assign(layers, std::vector<float>(count(config.textPositions, config.width)));
    }
    state_->audioKeys.resize(layers);
    state_->audioValues.resize(layers);
}

TextDecoder::~TextDecoder() = default;

std::size_t TextDecoder::capacity() const {
    return static_cast<std::size_t>(model_.dimensions().textPositions);
}

bool TextDecoder::start(const AudioContext& audio) {
    const auto& config = model_.dimensions();
    // Reset before the checks, so that a failed start leaves feed refusing instead of attending to
    // the previous audio.
    state_->positions = 0;
    length_ = 0;
    if (audio.width != config.width || audio.positions < 1 ||
        audio.positions > config.audioPositions ||
        audio.states.size() != count(audio.positions, audio.width) || model_.gone()) {
        return false;
    }
    const auto& weights = model_.weights();
    for (std::size_t i = 0; i < weights.decoder.size(); ++i) {
        const auto& cross = weights.decoder[i].cross;
        auto& keys = state_->audioKeys[i];
        auto& values = state_->audioValues[i];
        keys.resize(audio.states.size());
        values.resize(audio.states.size());
        apply(cross.key, audio.states.data(), audio.positions, keys.data());
        apply(cross.value, audio.states.data(), audio.positions, values.data());
    }
    // The model can go while the loop reads its weights, which spoils the keys and values just
    // made. positions is still 0 here, so they are never used.
    if (model_.gone()) return false;
    state_->positions = audio.positions;
    return true;
}

bool TextDecoder::feed(std::span<const std::int32_t> tokens, std::size_t logitsFrom,
                       std::vector<float>& logits) {
    const auto& config = model_.dimensions();
    const auto& weights = model_.weights();
    auto& s = *state_;
    // length_ never exceeds capacity(), so the subtraction cannot wrap. With a capacity of 448 and
    // 440 tokens fed, 8 more fit and 9 do not.
    const bool fits = tokens.size() <= capacity() - length_ && logitsFrom <= tokens.size();
    const bool known = std::all_of(tokens.begin(), tokens.end(), [&](std::int32_t token) {
        return token >= 0 && token < config.vocabularySize;
    });
    if (s.positions == 0 || !fits || !known || model_.gone()) return false;
    logits.clear();
    const int rows = static_cast<int>(tokens.size());
    if (rows == 0) return true;
    const int width = config.width;
    const int start = static_cast<int>(length_);
    const auto size = count(rows, width);
    for (auto* buffer : {&s.x, &s.normed, &s.queries, &s.attended}) buffer->resize(size);
    // Both attentions share this buffer, so it has room for each new row against the longer of the
    // audio and the text, new rows included.
    s.scores.resize(count(rows, std::max(s.positions, start + rows)));
    s.ffn.resize(count(rows, config.decoderFfn));

    for (int i = 0; i < rows; ++i) {
        // Positions count from the start of the text, not of this call: with 4 tokens cached, the
        // first new one takes position row 4.
        const float* position = weights.textPositions + count(start + i, width);
        float* row = s.x.data() + count(i, width);
        weights.output->row(tokens[static_cast<std::size_t>(i)], row);
        for (int c = 0; c < width; ++c) row[c] += position[c];
    }
    const AttentionShape shape{config.decoderHeads, width, width, width, width};
    const auto normRows = [&](const Norm& norm, const float* in, float* out, int n) {
        kernels::layerNorm(in, out, static_cast<std::size_t>(n), static_cast<std::size_t>(width),
                           norm.gain, norm.bias);
    };
    for (std::size_t l = 0; l < weights.decoder.size(); ++l) {
        const auto& layer = weights.decoder[l];
        normRows(layer.selfNorm, s.x.data(), s.normed.data(), rows);
        apply(layer.self.query, s.normed.data(), rows, s.queries.data());
        float* keys = s.textKeys[l].data();
        float* values = s.textValues[l].data();
        // The new keys and values are stored before attending, so that a token can attend to
        // itself as well as to the cached ones. After a truncate they overwrite the forgotten
        // rows.
        apply(layer.self.key, s.normed.data(), rows, keys + count(start, width));
        apply(layer.self.value, s.normed.data(), rows, values + count(start, width));
        attend(shape, s.queries.data(), rows, keys, values, start + rows, start, s.scores.data(),
               s.attended.data());
        apply(layer.self.out, s.attended.data(), rows, s.x.data(), 1);

        normRows(layer.crossNorm, s.x.data(), s.normed.data(), rows);
        apply(layer.cross.query, s.normed.data(), rows, s.queries.data());
        // The audio's keys and values are the ones start made; only the queries depend on the new
        // tokens.
        attend(shape, s.queries.data(), rows, s.audioKeys[l].data(), s.audioValues[l].data(),
               s.positions, -1, s.scores.data(), s.attended.data());
        apply(layer.cross.out, s.attended.data(), rows, s.x.data(), 1);

        normRows(layer.ffnNorm, s.x.data(), s.normed.data(), rows);
        multiplyTransposed(rows, layer.fc1.outputs, width, s.normed.data(), width, layer.fc1.weight,
                           width, s.ffn.data(), layer.fc1.outputs);
        kernels::addBiasGelu(s.ffn.data(), static_cast<std::size_t>(rows),
                             static_cast<std::size_t>(layer.fc1.outputs), layer.fc1.bias);
        apply(layer.fc2, s.ffn.data(), rows, s.x.data(), 1);
    }
    length_ += tokens.size();
    // Only the wanted rows go through the costly projection onto the vocabulary. With 5 tokens,
    // logitsFrom 4 gives one row, and logitsFrom 5 gives none and leaves logits empty.
    const int wanted = rows - static_cast<int>(logitsFrom);
    if (wanted > 0) {
        const float* from = s.x.data() + count(static_cast<int>(logitsFrom), width);
        normRows(weights.decoderNorm, from, s.normed.data(), wanted);
        logits.resize(count(wanted, config.vocabularySize));
        weights.output->logits(s.normed.data(), wanted, logits.data(), s.widened);
    }
    return !model_.gone();
}

void TextDecoder::truncate(std::size_t tokens) {
    // The cached rows stay in place and the next feed writes over them. With 10 tokens fed,
    // truncate(4) leaves 4 and truncate(20) leaves 10.
    length_ = std::min(length_, tokens);
}

}  // namespace platform::linuxworld::whisper
