/*
 * Wraps one PocketSphinx decoder and tracks whether an utterance is open. Loading turns the paths
 * of a model into a configuration and a decoder; then startUtterance opens an utterance, process
 * feeds it samples, and endUtterance closes it and returns the final words. `inUtterance_` guards
 * the questions and the samples: outside an utterance they give false, zero or empty text, or do
 * nothing. The library is reached through speechLibraries(), which load checks for null before it
 * makes a decoder.
 */
#include "platform/linux/speech/pocketsphinx/Decoder.h"

#include "platform/linux/speech/pocketsphinx/Hypothesis.h"
#include "platform/linux/speech/pocketsphinx/SpeechLibraries.h"

namespace platform::linuxworld::pocketsphinx {

namespace {

std::string hypothesisOf(ps_decoder_t* decoder) {
    const char* words = speechLibraries()->ps_get_hyp(decoder, nullptr);
    return words ? cleanHypothesis(words) : std::string();
}

}  // namespace

std::unique_ptr<Decoder> Decoder::load(const ModelFiles& model, SearchPasses passes) {
    return load(model, passes, false);
}

std::unique_ptr<Decoder> Decoder::loadForTrial(const ModelFiles& model) {
    // Every pass, so that the trial reaches every part of the model a decoder could use.
    return load(model, {.flatLexicon = true, .bestPath = true}, true);
}

std::unique_ptr<Decoder> Decoder::load(const ModelFiles& model, SearchPasses passes, bool trial) {
    const auto* libraries = speechLibraries();
    if (!libraries) return nullptr;
    // Named strings keep the c_str() pointers valid until cmd_ln_init returns.
    const std::string acoustic = model.acousticModel.string();
    const std::string language = model.languageModel.string();
    const std::string dictionary = model.dictionary.string();
    // The arguments are pairs of C strings, ended by a null pointer. A trial scores all senones in
    // each frame and keeps silence in, so that the whole acoustic model is exercised, and it reads
    // the model without mapping it into memory.
    cmd_ln_t* config = libraries->cmd_ln_init(
        nullptr, libraries->ps_args(), TRUE, "-hmm", acoustic.c_str(), "-lm", language.c_str(),
        "-dict", dictionary.c_str(), "-samprate", "16000", "-fwdflat",
        passes.flatLexicon ? "yes" : "no", "-bestpath", passes.bestPath ? "yes" : "no",
        "-compallsen", trial ? "yes" : "no", "-remove_silence", trial ? "no" : "yes", "-mmap",
        trial ? "no" : "yes", nullptr);
    if (!config) return nullptr;
    ps_decoder_t* decoder = libraries->ps_init(config);
    // The decoder holds its own reference to the configuration.
    libraries->cmd_ln_free_r(config);
    if (!decoder) return nullptr;
    return std::unique_ptr<Decoder>(new Decoder(decoder));
}

Decoder::~Decoder() {
    if (inUtterance_) speechLibraries()->ps_end_utt(decoder_);
    speechLibraries()->ps_free(decoder_);
}

void Decoder::startUtterance() {
    // A second call within an utterance does nothing, so PocketSphinxEngine::hear can call this
    // before each block of samples.
    if (inUtterance_) return;
    speechLibraries()->ps_start_utt(decoder_);
    inUtterance_ = true;
}

void Decoder::process(std::span<const std::int16_t> samples) {
    if (!inUtterance_ || samples.empty()) return;
    // The first FALSE lets the search run as the samples arrive; the second says that the block is
    // only a part of the utterance.
    speechLibraries()->ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, FALSE);
}

bool Decoder::inSpeech() const {
    return inUtterance_ && speechLibraries()->ps_get_in_speech(decoder_) != 0;
}

int Decoder::utteranceFrames() const {
    return inUtterance_ ? speechLibraries()->ps_get_n_frames(decoder_) : 0;
}

std::string Decoder::hypothesis() const {
    return inUtterance_ ? hypothesisOf(decoder_) : std::string();
}

void Decoder::forgetNoise() {
    speechLibraries()->ps_start_stream(decoder_);
}

std::string Decoder::endUtterance() {
    if (!inUtterance_) return {};
    speechLibraries()->ps_end_utt(decoder_);
    inUtterance_ = false;
    // Asks the library directly, because hypothesis() gives empty text once the flag is cleared.
    return hypothesisOf(decoder_);
}

}  // namespace platform::linuxworld::pocketsphinx
