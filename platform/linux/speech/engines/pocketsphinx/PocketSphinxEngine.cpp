#include "platform/linux/speech/engines/pocketsphinx/PocketSphinxEngine.h"

#include <algorithm>
#include <vector>

#include "platform/linux/speech/CoreShare.h"
#include "platform/linux/speech/engines/pocketsphinx/Decoder.h"
#include "platform/linux/speech/engines/pocketsphinx/SpeechLogging.h"
#include "platform/linux/speech/engines/pocketsphinx/microphone/LongTermMean.h"
#include "platform/linux/speech/engines/pocketsphinx/microphone/MeanWriter.h"
#include "platform/linux/speech/engines/pocketsphinx/microphone/MicrophoneMemory.h"
#include "platform/linux/speech/engines/pocketsphinx/modelcheck/ModelCheckLocation.h"
#include "platform/linux/speech/engines/pocketsphinx/modelcheck/ModelCheckRecord.h"
#include "platform/linux/speech/engines/pocketsphinx/modelcheck/ModelIdentity.h"
#include "platform/linux/speech/engines/pocketsphinx/modelcheck/PackagedModel.h"
#include "platform/linux/speech/models/ModelFolders.h"
#include "platform/posix/DueWrites.h"

namespace platform::linuxworld::pocketsphinx {

namespace {

// How far the search's last placed frame trails the frames counted as heard, on speech decoded
// from its start: its lookahead of 3 frames, and 2 that the features of a frame wait for.
constexpr int searchTrailFrames = 5;
// A load that had less than this share of its core starts with the quick search
// (bench/README.md, "The PocketSphinx decoder's settings").
constexpr double busyCoreShare = 0.4;

class PocketSphinxEngine final : public SpeechEngine {
  public:
    PocketSphinxEngine(std::unique_ptr<Decoder> decoder, std::optional<MicrophoneMemory> memory)
        : decoder_(std::move(decoder)), memory_(std::move(memory)) {
        startingMean_ = decoder_->cepstralMean();
        mean_.mean = startingMean_;
    }
    ~PocketSphinxEngine() override { keepWhatWasLearned(); }

    std::uint32_t sampleRate() const override { return Decoder::sampleRate; }

    void hear(std::span<const std::int16_t> samples) override {
        startUtterance();
        // Digital silence is not heard outside of speech, and the noise is measured afresh from
        // the first sound after it (bench/README.md, "The PocketSphinx decoder's settings").
        if (!decoder_->inSpeech()) {
            const bool digitalSilence =
                std::ranges::all_of(samples, [](auto sample) { return sample == 0; });
            if (digitalSilence) {
                // A click alone does not show the noise that follows.
                onset_.clear();
                afterDigitalSilence_ = true;
                return;
            }
            if (afterDigitalSilence_) {
                const auto sound =
                    std::ranges::find_if(samples, [](auto sample) { return sample != 0; });
                if (onset_.empty()) samples = {sound, samples.end()};
                onset_.insert(onset_.end(), samples.begin(), samples.end());
                if (onset_.size() < Decoder::noiseSampleCount) return;
                afterDigitalSilence_ = false;
                decoder_->forgetNoise(onset_);
                decoder_->process(onset_);
                onset_.clear();
                return;
            }
        }
        decoder_->process(samples);
        followTheSpeech();
    }

    bool inSpeech() const override { return decoder_->inSpeech(); }

    double utteranceSeconds() const override {
        return static_cast<double>(decoder_->utteranceFrames()) / Decoder::framesPerSecond;
    }

    // Each word's end is placed by its distance from the last frame the search has placed,
    // which trails the frames heard by `searchTrailFrames`: the search numbers its frames its own
    // way.
    std::vector<HeardWord> partialWords() const override {
        auto [timed, searched] = decoder_->timedHypothesis();
        const int present = decoder_->utteranceFrames() - searchTrailFrames;
        std::vector<HeardWord> words;
        for (auto& [word, endFrame] : timed) {
            words.push_back({.spelling = std::move(word),
                             .endSeconds = static_cast<double>(present - (searched - endFrame)) /
                                           Decoder::framesPerSecond});
        }
        return words;
    }

    std::string endUtterance() override {
        if (!decoder_->isInUtterance()) return {};
        auto words = decoder_->endUtterance();
        // The voice detector heard speech in these frames, words or not: a mean that makes the
        // words unheard is moved by them all the same.
        const auto utterance = decoder_->cepstralSums();
        if (utterance.frames > 0) {
            mean_.add(utterance);
            // Handed to the writer once the worker is idle, after the words have gone out.
            if (memory_ && !microphone_.empty() && !due_) due_.emplace();
        }
        return words;
    }

    // A session on a microphone heard before starts from the mean it left, weighing little; one
    // never heard before, or whose mean lies far off the model's, from the model's starting mean.
    // An utterance under way keeps the mean it started with.
    void hearFrom(const std::string& microphone) override {
        if (microphone == microphone_) return;
        keepWhatWasLearned();
        microphone_ = microphone;
        std::optional<LongTermMean> remembered;
        if (memory_) remembered = memory_->recall(microphone, decoder_->cepstrumLength());
        if (remembered && remembered->near(startingMean_)) {
            mean_ = std::move(*remembered);
            mean_.frames = std::min(mean_.frames, LongTermMean::rememberedFrames);
        } else {
            mean_ = LongTermMean{.mean = startingMean_};
        }
        if (decoder_->isInUtterance() && decoder_->cepstralSums().frames == 0) {
            decoder_->useCepstralMean(mean_.mean);
        }
    }

    void setEffort(Effort effort) override { decoder_->searchQuickly(effort == Effort::quick); }
    Effort effort() const override {
        return decoder_->searchesQuickly() ? Effort::quick : Effort::thorough;
    }

    void idle() override { keepWhatWasLearned(); }

    void reset() override {
        // The words of an utterance let go of are forgotten, but its speech was this
        // microphone's all the same.
        endUtterance();
        startUtterance();
    }

  private:
    // The newest mean of the microphone heard goes to its file, once for every change, on the
    // writer's thread: a file system may take any time.
    void keepWhatWasLearned() {
        if (!due_) return;
        if (!writer_) writer_ = std::make_unique<MeanWriter>(*memory_);
        writer_->write(microphone_, mean_);
        due_.reset();
    }

    // A remembered mean that weighs little, or one the utterance shows to be off (the sound
    // changed), is moved by the utterance's speech as it comes, so that a microphone heard louder
    // or softer than before is heard right from its first words.
    void followTheSpeech() {
        const auto utterance = decoder_->cepstralSums();
        if (mean_.followedBy(utterance)) decoder_->moveCepstralMean(mean_.with(utterance));
    }

    void startUtterance() {
        if (decoder_->isInUtterance()) return;
        decoder_->useCepstralMean(mean_.mean);
        decoder_->startUtterance();
    }

    std::unique_ptr<Decoder> decoder_;
    const std::optional<MicrophoneMemory> memory_;
    std::vector<double> startingMean_;    // the model's
    LongTermMean mean_;                   // of the microphone heard, over all its speech
    std::string microphone_;              // none until the audio has said
    std::optional<posix::DueWrite> due_;  // while `mean_` has changed since it was handed over
    std::unique_ptr<MeanWriter> writer_;  // once there is something to write
    bool afterDigitalSilence_ = false;
    std::vector<std::int16_t> onset_;  // the first sound after digital silence, while it gathers
};

std::unique_ptr<SpeechEngine> load(const ModelFiles& model,
                                   const std::optional<std::filesystem::path>& stateFolder,
                                   const std::atomic<bool>& abandon) {
    // Any other model is checked in the helper, unless a pass on the very same files is
    // remembered from an earlier session. A missing helper still counts as a broken installation
    // when the model needs no trial, so that an installation behaves the same whichever model a
    // session picks.
    if (!holdsOnlyRegularFiles(model)) return nullptr;
    const bool trusted = isTrustedPackagedModel(model);
    const bool safe =
        trusted ? findModelCheck().has_value() : modelPassesCheck(model, stateFolder, abandon);
    if (!safe) return nullptr;
    // Measured over the first part of the load, on this thread; a trial in the model check ran
    // in a process of its own before.
    const CoreShare share;
    const auto access = trusted ? ModelFileAccess::mapped : ModelFileAccess::read;
    auto decoder = Decoder::load(model, access, {}, [&share] {
        const auto had = share.sinceStart();
        return had && *had < busyCoreShare;
    });
    if (!decoder) return nullptr;
    std::optional<MicrophoneMemory> memory;
    if (stateFolder) memory.emplace(*stateFolder, model.acousticModel.string());
    return std::make_unique<PocketSphinxEngine>(std::move(decoder), std::move(memory));
}

}  // namespace

LoadSpeechEngine engineFor(ModelFiles model, std::optional<std::filesystem::path> stateFolder) {
    silenceDecoderLogging();
    return [model = std::move(model), stateFolder = std::move(stateFolder)](
               const std::atomic<bool>& abandon) { return load(model, stateFolder, abandon); };
}

std::optional<EngineChoice> engineForLocale(std::string_view locale) {
    auto model = findModel(locale, models::modelFoldersFromEnvironment(), embeddedEnglishModel());
    if (!model) return std::nullopt;
    std::optional<std::filesystem::path> table;
    if (!model->folder.empty()) table = model->folder / "punctuation.txt";
    return EngineChoice{.load = engineFor(std::move(*model), stateFolderFromEnvironment()),
                        .punctuationTable = std::move(table)};
}

}  // namespace platform::linuxworld::pocketsphinx
