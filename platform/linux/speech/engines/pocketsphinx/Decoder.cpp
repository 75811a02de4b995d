#include "platform/linux/speech/engines/pocketsphinx/Decoder.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>

#include "platform/linux/files/MemoryFile.h"
#include "platform/linux/speech/engines/pocketsphinx/Hypothesis.h"
#include "platform/linux/speech/engines/pocketsphinx/KnownWords.h"
#include "platform/linux/speech/engines/pocketsphinx/SpeechLibraries.h"

namespace platform::linuxworld::pocketsphinx {

namespace {

// Models the quick search keeps active in a frame at most (bench/README.md, "The PocketSphinx
// decoder's settings", as for the thorough search's settings below).
constexpr long quickActiveModels = 2000;

// How widely the thorough search looks: active models a frame, word beam, word exits a frame and
// the phone loop's lookahead.
constexpr const char* thoroughActiveModels = "4000";
constexpr const char* wordBeam = "1e-25";
constexpr const char* wordExitsPerFrame = "20";
constexpr const char* lookaheadFrames = "3";

// A language model read as PocketSphinx reads one for a search, with the same configuration and
// the same logarithm base, so that the search made from it scores words as one made from the
// file would.
struct LanguageModel {
    LanguageModel(cmd_ln_t* config, const std::filesystem::path& file) {
        const auto* libraries = speechLibraries();
        logmath_t* base =
            libraries->logmath_init(libraries->cmd_ln_float_r(config, "-logbase"), 0, FALSE);
        if (!base) return;
        model = libraries->ngram_model_read(config, file.c_str(), NGRAM_AUTO, base);
        // The model holds its own reference to the base.
        libraries->logmath_free(base);
    }
    ~LanguageModel() {
        if (model) speechLibraries()->ngram_model_free(model);
    }
    LanguageModel(const LanguageModel&) = delete;
    LanguageModel& operator=(const LanguageModel&) = delete;

    ngram_model_t* model = nullptr;
};

// The dictionary's entries for the words of `language` (KnownWords.h), as a file for
// PocketSphinx to read; none when the dictionary cannot be read here, and PocketSphinx then reads
// all of it.
std::optional<MemoryFile> knownWordsDictionary(const std::filesystem::path& dictionary,
                                               ngram_model_t* language) {
    std::ifstream file(dictionary, std::ios::binary | std::ios::ate);
    if (!file) return std::nullopt;
    std::string text(static_cast<std::size_t>(file.tellg()), '\0');
    file.seekg(0);
    if (!file.read(text.data(), static_cast<std::streamsize>(text.size()))) return std::nullopt;
    const auto* libraries = speechLibraries();
    const auto words = libraries->ngram_model_get_counts(language)[0];
    std::vector<std::string_view> known;
    known.reserve(words);
    for (std::uint32_t word = 0; word < words; ++word) {
        if (const char* spelled = libraries->ngram_word(language, static_cast<int32>(word)))
            known.emplace_back(spelled);
    }
    return MemoryFile::holding(knownWordEntries(text, known));
}

std::string hypothesisOf(ps_decoder_t* decoder) {
    const char* words = speechLibraries()->ps_get_hyp(decoder, nullptr);
    return words ? cleanHypothesis(words) : std::string();
}

}  // namespace

std::unique_ptr<Decoder> Decoder::load(const ModelFiles& model, ModelFileAccess access,
                                       SearchPasses passes,
                                       const std::function<bool()>& startQuickly) {
    return load(model, access, passes, false, startQuickly);
}

std::unique_ptr<Decoder> Decoder::loadForTrial(const ModelFiles& model) {
    // Every pass, so that the trial reaches every part of the model a decoder could use.
    return load(model, ModelFileAccess::read, {.flatLexicon = true, .bestPath = true}, true, {});
}

std::unique_ptr<Decoder> Decoder::load(const ModelFiles& model, ModelFileAccess access,
                                       SearchPasses passes, bool trial,
                                       const std::function<bool()>& startQuickly) {
    const auto* libraries = speechLibraries();
    if (!libraries) return nullptr;
    const std::string acoustic = model.acousticModel.string();
    const std::string dictionary = model.dictionary.string();
    // Without a language model PocketSphinx loads the acoustic model and the dictionary and makes
    // no search yet, so that the first one can be chosen after that part of the load.
    cmd_ln_t* config = libraries->cmd_ln_init(
        nullptr, libraries->ps_args(), TRUE, "-hmm", acoustic.c_str(), "-dict", dictionary.c_str(),
        "-samprate", "16000", "-maxhmmpf", thoroughActiveModels, "-wbeam", wordBeam, "-maxwpf",
        wordExitsPerFrame, "-pl_window", lookaheadFrames, "-fwdflat",
        passes.flatLexicon ? "yes" : "no", "-bestpath", passes.bestPath ? "yes" : "no",
        "-compallsen", trial ? "yes" : "no", "-remove_silence", trial ? "no" : "yes", "-mmap",
        access == ModelFileAccess::mapped ? "yes" : "no", nullptr);
    if (!config) return nullptr;
    // The language model is read first, for its words; the search is made from it without
    // reading it again.
    LanguageModel language(config, model.languageModel);
    const auto entries =
        language.model ? knownWordsDictionary(model.dictionary, language.model) : std::nullopt;
    if (entries) libraries->cmd_ln_set_str_r(config, "-dict", entries->path().c_str());
    ps_decoder_t* decoder = language.model ? libraries->ps_init(config) : nullptr;
    // The decoder holds its own reference to the configuration.
    libraries->cmd_ln_free_r(config);
    if (!decoder) return nullptr;
    auto loaded = std::unique_ptr<Decoder>(new Decoder(decoder, passes));
    // A thorough search with the flat-lexicon pass cannot follow a quick one (startUtterance).
    const bool quickly = !passes.flatLexicon && startQuickly && startQuickly();
    loaded->searchQuickly(quickly);
    if (!loaded->use(quickly ? Search::quick : Search::thorough, language.model)) return nullptr;
    return loaded;
}

// A search made with the settings of its kind. Each search reads its settings from the decoder's
// configuration when it is made, so they are changed for that moment only. The first is made
// from the language model read at the load, a second from the one the first search holds.
bool Decoder::make(Search search, ngram_model_t* language) {
    const auto* libraries = speechLibraries();
    cmd_ln_t* config = libraries->ps_get_config(decoder_);
    if (!config) return false;
    const bool quick = search == Search::quick;
    const long activeModels = libraries->cmd_ln_int_r(config, "-maxhmmpf");
    if (quick) {
        libraries->cmd_ln_set_int_r(config, "-fwdflat", 0);
        libraries->cmd_ln_set_int_r(config, "-bestpath", 0);
        libraries->cmd_ln_set_int_r(
            config, "-maxhmmpf",
            activeModels < 0 ? quickActiveModels : std::min(activeModels, quickActiveModels));
    }
    if (!language) {
        const Search other = quick ? Search::thorough : Search::quick;
        if (made_[static_cast<int>(other)])
            language = libraries->ps_get_lm(decoder_, nameOf(other));
    }
    const bool made = language && libraries->ps_set_lm(decoder_, nameOf(search), language) == 0;
    if (quick) {
        libraries->cmd_ln_set_int_r(config, "-fwdflat", passes_.flatLexicon);
        libraries->cmd_ln_set_int_r(config, "-bestpath", passes_.bestPath);
        libraries->cmd_ln_set_int_r(config, "-maxhmmpf", activeModels);
    }
    return made;
}

const char* Decoder::nameOf(Search search) {
    return search == Search::quick ? "quick" : "thorough";
}

bool Decoder::use(Search search, ngram_model_t* language) {
    const auto kind = static_cast<int>(search);
    if (!made_[kind]) {
        if (failed_[kind]) return false;
        made_[kind] = make(search, language);
        failed_[kind] = !made_[kind];
        if (!made_[kind]) return false;
    }
    if (speechLibraries()->ps_set_search(decoder_, nameOf(search)) != 0) return false;
    active_ = search;
    return true;
}

Decoder::~Decoder() {
    if (inUtterance_) speechLibraries()->ps_end_utt(decoder_);
    speechLibraries()->ps_free(decoder_);
}

void Decoder::startUtterance() {
    if (inUtterance_) return;
    // Searches change only between utterances. The search made last also decides whether the
    // decoder keeps an utterance's frames for a flat-lexicon pass at its end, so once the quick
    // search exists a thorough search with that pass cannot be used again, and the decoder stays
    // quick. A search that cannot be made leaves the other one in use.
    const Search wanted = quickly_ ? Search::quick : Search::thorough;
    const bool flatAfterQuick =
        wanted == Search::thorough && passes_.flatLexicon && made_[static_cast<int>(Search::quick)];
    if (wanted != active_ && !flatAfterQuick) use(wanted);
    speechLibraries()->ps_start_utt(decoder_);
    inUtterance_ = true;
}

void Decoder::process(std::span<const std::int16_t> samples) {
    if (!inUtterance_ || samples.empty()) return;
    speechLibraries()->ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, FALSE);
}

bool Decoder::inSpeech() const {
    return inUtterance_ && speechLibraries()->ps_get_in_speech(decoder_) != 0;
}

int Decoder::utteranceFrames() const {
    return inUtterance_ ? speechLibraries()->ps_get_n_frames(decoder_) : 0;
}

Decoder::TimedHypothesis Decoder::timedHypothesis() const {
    TimedHypothesis hypothesis;
    if (!inUtterance_) return hypothesis;
    // The segments of the best path so far: the same words as the hypothesis, fillers and
    // sentence marks included, each with its frames.
    const auto* libraries = speechLibraries();
    for (ps_seg_t* segment = libraries->ps_seg_iter(decoder_); segment;
         segment = libraries->ps_seg_next(segment)) {
        int first = 0;
        int last = 0;
        libraries->ps_seg_frames(segment, &first, &last);
        hypothesis.searchedFrame = std::max(hypothesis.searchedFrame, last + 1);
        const char* spelled = libraries->ps_seg_word(segment);
        auto word = spelled ? cleanHypothesis(spelled) : std::string();
        if (!word.empty())
            hypothesis.words.push_back({.word = std::move(word), .endFrame = last + 1});
    }
    return hypothesis;
}

void Decoder::forgetNoise(std::span<const std::int16_t> sound) {
    speechLibraries()->ps_start_stream(decoder_);
    // The first frame, the new floor of noise, is that sound 12 dB louder, so that the floor falls
    // onto the noise without a frame of it counting as speech (bench/README.md, as above).
    constexpr int louder = 4;
    std::array<std::int16_t, noiseSampleCount> first{};
    const auto heard = sound.first(std::min(sound.size(), first.size()));
    std::ranges::transform(heard, first.begin(), [](std::int16_t sample) {
        return static_cast<std::int16_t>(std::clamp(sample * louder, -32768, 32767));
    });
    process(std::span<const std::int16_t>(first).first(heard.size()));
}

namespace {

cmn_t* cepstralMeanOf(ps_decoder_t* decoder) {
    feat_t* features = speechLibraries()->ps_get_feat(decoder);
    return features && features->cmn != CMN_NONE ? features->cmn_struct : nullptr;
}

}  // namespace

std::size_t Decoder::cepstrumLength() const {
    const cmn_t* cmn = cepstralMeanOf(decoder_);
    return cmn && cmn->veclen > 0 ? static_cast<std::size_t>(cmn->veclen) : 0;
}

std::vector<double> Decoder::cepstralMean() const {
    const cmn_t* cmn = cepstralMeanOf(decoder_);
    if (!cmn) return {};
    return {cmn->cmn_mean, cmn->cmn_mean + cepstrumLength()};
}

void Decoder::useCepstralMean(const std::vector<double>& mean) {
    cmn_t* cmn = cepstralMeanOf(decoder_);
    if (!cmn || mean.size() != cepstrumLength()) return;
    for (std::size_t i = 0; i < mean.size(); ++i) {
        cmn->cmn_mean[i] = static_cast<mfcc_t>(mean[i]);
        cmn->sum[i] = 0;
    }
    cmn->nframe = 0;
}

void Decoder::moveCepstralMean(const std::vector<double>& mean) {
    cmn_t* cmn = cepstralMeanOf(decoder_);
    if (!cmn || mean.size() != cepstrumLength()) return;
    for (std::size_t i = 0; i < mean.size(); ++i) cmn->cmn_mean[i] = static_cast<mfcc_t>(mean[i]);
}

CepstralSums Decoder::cepstralSums() const {
    const cmn_t* cmn = cepstralMeanOf(decoder_);
    if (!cmn) return {};
    return {.sum = {cmn->sum, cmn->sum + cepstrumLength()},
            .frames = static_cast<double>(cmn->nframe)};
}

std::string Decoder::endUtterance() {
    if (!inUtterance_) return {};
    speechLibraries()->ps_end_utt(decoder_);
    inUtterance_ = false;
    return hypothesisOf(decoder_);
}

}  // namespace platform::linuxworld::pocketsphinx
