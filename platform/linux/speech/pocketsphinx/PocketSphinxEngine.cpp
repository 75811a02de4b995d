#include "platform/linux/speech/pocketsphinx/PocketSphinxEngine.h"

#include <algorithm>

#include "platform/linux/speech/pocketsphinx/Decoder.h"
#include "platform/linux/speech/pocketsphinx/ModelCheckLocation.h"
#include "platform/linux/speech/pocketsphinx/ModelTrial.h"
#include "platform/linux/speech/pocketsphinx/PackagedModel.h"
#include "platform/linux/speech/pocketsphinx/SpeechLogging.h"

namespace platform::linuxworld::pocketsphinx {

namespace {

class PocketSphinxEngine final : public SpeechEngine {
  public:
    explicit PocketSphinxEngine(std::unique_ptr<Decoder> decoder) : decoder_(std::move(decoder)) {}

    std::uint32_t sampleRate() const override { return Decoder::sampleRate; }

    void hear(std::span<const std::int16_t> samples) override {
        decoder_->startUtterance();
        // PocketSphinx learns the background noise from the first sound it hears and only slowly
        // learns louder noise. Digital silence (a source that is muted, suspended or just
        // starting) would teach it a floor of nothing, and the first steady hiss after it would
        // then be heard as speech, often as a word. So digital silence is not heard outside of
        // speech, and the sound after it is measured afresh. Within speech it is heard, so that
        // the pause it makes ends the utterance.
        if (!decoder_->inSpeech()) {
            const auto sound =
                std::ranges::find_if(samples, [](auto sample) { return sample != 0; });
            if (sound == samples.end()) {
                afterDigitalSilence_ = true;
                return;
            }
            if (afterDigitalSilence_) {
                afterDigitalSilence_ = false;
                decoder_->forgetNoise();
                samples = samples.subspan(static_cast<std::size_t>(sound - samples.begin()));
            }
        }
        decoder_->process(samples);
    }

    bool inSpeech() const override { return decoder_->inSpeech(); }

    double utteranceSeconds() const override {
        return static_cast<double>(decoder_->utteranceFrames()) / Decoder::framesPerSecond;
    }

    std::string partialWords() const override { return decoder_->hypothesis(); }

    std::string endUtterance() override { return decoder_->endUtterance(); }

    void setEffort(Effort effort) override { decoder_->searchQuickly(effort == Effort::quick); }

    void reset() override {
        if (decoder_->isInUtterance()) decoder_->endUtterance();
        decoder_->startUtterance();
    }

  private:
    std::unique_ptr<Decoder> decoder_;
    bool afterDigitalSilence_ = false;
};

std::unique_ptr<SpeechEngine> load(const ModelFiles& model, const std::atomic<bool>& abandon) {
    // A missing helper still counts as a broken installation when the model needs no trial, so
    // that an installation behaves the same whichever model a session picks.
    const bool safe = isTrustedPackagedModel(model) ? findModelCheck().has_value()
                                                    : modelLoadsSafely(model, abandon);
    if (!safe) return nullptr;
    auto decoder = Decoder::load(model);
    if (!decoder) return nullptr;
    return std::make_unique<PocketSphinxEngine>(std::move(decoder));
}

}  // namespace

LoadSpeechEngine engineFor(ModelFiles model) {
    silenceDecoderLogging();
    return [model = std::move(model)](const std::atomic<bool>& abandon) {
        return load(model, abandon);
    };
}

std::optional<EngineChoice> engineForLocale(std::string_view locale) {
    auto model = findModel(locale, modelFoldersFromEnvironment(), embeddedEnglishModel());
    if (!model) return std::nullopt;
    std::optional<std::filesystem::path> table;
    if (!model->folder.empty()) table = model->folder / "punctuation.txt";
    return EngineChoice{.load = engineFor(std::move(*model)), .punctuationTable = std::move(table)};
}

}  // namespace platform::linuxworld::pocketsphinx
