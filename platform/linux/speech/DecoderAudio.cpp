/*
 * Turns each captured buffer into mono samples at the engine's rate, doing as little as its format
 * allows. Channels are averaged first, so the resampler only ever handles one channel, and it is
 * kept until the input rate changes. The result refers either to the caller's buffer or to one of
 * two vectors reused between calls. An unusable format or a missing resampler gives no samples.
 */
#include "platform/linux/speech/DecoderAudio.h"

#include "platform/linux/speech/SoxrLibrary.h"

namespace platform::linuxworld {

DecoderAudio::~DecoderAudio() {
    if (resampler_) soxrLibrary()->soxr_delete(resampler_);
}

void DecoderAudio::useRate(std::uint32_t rate) {
    // Keeping the resampler at an unchanged rate preserves the sound its filter still holds. After
    // a failed creation it is null, so the next buffer tries again.
    if (rate == resamplerRate_ && resampler_) return;
    const auto* libraries = soxrLibrary();
    if (resampler_) libraries->soxr_delete(resampler_);
    resampler_ = nullptr;
    resamplerRate_ = 0;
    if (!libraries) return;
    const auto io = libraries->soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    // Minimum phase keeps what the filter holds back under 30 ms, so little of the last words
    // waits in it when the audio ends.
    const auto quality = libraries->soxr_quality_spec(SOXR_MQ, SOXR_MINIMUM_PHASE);
    soxr_error_t error = nullptr;
    resampler_ = libraries->soxr_create(rate, sampleRate_, 1, &error, &io, &quality, nullptr);
    resamplerRate_ = error ? 0 : rate;
    if (error) resampler_ = nullptr;
}

const std::vector<std::int16_t>& DecoderAudio::convert(const PcmBuffer& buffer) {
    const std::size_t channels = buffer.format.channels;
    if (channels == 0 || buffer.format.sampleRate == 0) {
        converted_.clear();
        return converted_;
    }
    if (channels == 1 && buffer.format.sampleRate == sampleRate_) return buffer.samples;

    const std::vector<std::int16_t>* mono = &buffer.samples;
    if (channels > 1) {
        const std::size_t frames = buffer.samples.size() / channels;
        mono_.resize(frames);
        for (std::size_t frame = 0; frame < frames; ++frame) {
            // Summed in 32 bits because 30000 + 30000 would not fit in 16; halved, it is 30000
            // again. The divisor is made signed so that negative sums divide correctly.
            std::int32_t sum = 0;
            for (std::size_t channel = 0; channel < channels; ++channel) {
                sum += buffer.samples[frame * channels + channel];
            }
            mono_[frame] = static_cast<std::int16_t>(sum / static_cast<std::int32_t>(channels));
        }
        mono = &mono_;
    }
    if (buffer.format.sampleRate == sampleRate_) return *mono;

    converted_.clear();
    useRate(buffer.format.sampleRate);
    if (!resampler_) return converted_;
    // 480 mono samples at 48 kHz for a 16 kHz engine give 480 * 16000 / 48000 + 64 = 224 places.
    const std::size_t room =
        mono->size() * sampleRate_ / buffer.format.sampleRate + 64;  // plus the filter's lag
    converted_.resize(room);
    std::size_t used = 0;
    std::size_t made = 0;
    soxrLibrary()->soxr_process(resampler_, mono->data(), mono->size(), &used, converted_.data(),
                                room, &made);
    // Cuts off the places soxr did not fill.
    converted_.resize(made);
    return converted_;
}

}  // namespace platform::linuxworld
