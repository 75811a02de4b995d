#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/linux/speech/engines/pocketsphinx/ModelLocation.h"

struct ps_decoder_s;
struct ngram_model_s;

namespace platform::linuxworld::pocketsphinx {

// What the frames of speech of one utterance added up to, per cepstral coefficient.
struct CepstralSums {
    std::vector<double> sum;
    double frames = 0;
};

// The searches that may run after the lexicon-tree pass when an utterance ends; sessions run
// without them (bench/README.md, "The PocketSphinx decoder's settings").
struct SearchPasses {
    bool flatLexicon = false;
    bool bestPath = false;
};

// How the decoder holds the model's files. Mapped, the pages of a file cut short under a running
// decoder are gone and touching them kills the process (SIGBUS), so only a model that nobody but
// the package manager can change is mapped; any other is read whole at the load, and a file
// changed after it no longer matters.
enum class ModelFileAccess { mapped, read };

// One PocketSphinx decoder with its model loaded, reused for every utterance of a session: a
// fresh one would cost the load again and forget what it learned about the microphone.
class Decoder {
  public:
    // Sample rate the decoder is configured for.
    static constexpr std::uint32_t sampleRate = 16000;
    // Decoder frames per second of audio.
    static constexpr int framesPerSecond = 100;

    // None when PocketSphinx refuses the model; only for a model `modelLoadsSafely` accepted.
    // `startQuickly`, asked before the search is made, says whether the first search is quick.
    static std::unique_ptr<Decoder> load(const ModelFiles& model, ModelFileAccess access,
                                         SearchPasses passes = {},
                                         const std::function<bool()>& startQuickly = {});

    // As `load`, with every senone scored and silence kept, so that a trial run touches all of
    // the acoustic model, and with the files read instead of mapped, so that one cut short is
    // refused rather than read past its end.
    static std::unique_ptr<Decoder> loadForTrial(const ModelFiles& model);

    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder();

    void startUtterance();
    void process(std::span<const std::int16_t> samples);
    // Whether voice activity detection hears speech now; it drops about half a second after
    // speech ends.
    bool inSpeech() const;
    // Frames searched in this utterance, silence excluded.
    int utteranceFrames() const;
    // The words heard so far in this utterance (cleaned), each with the frame after its last, and
    // the frame after the last one the search has placed (fillers and silence included). The
    // search numbers frames its own way: after `forgetNoise` they run ahead of
    // `utteranceFrames`, so only differences between them mean something.
    struct TimedWord {
        std::string word;
        int endFrame = 0;
    };
    struct TimedHypothesis {
        std::vector<TimedWord> words;
        int searchedFrame = 0;
    };
    TimedHypothesis timedHypothesis() const;
    // Ends the utterance; the words of it (cleaned).
    std::string endUtterance();
    bool isInUtterance() const { return inUtterance_; }
    // The sound from which the decoder measures the noise afresh after `forgetNoise`: three of
    // its frame steps (10 ms each), at least one analysis window (25.6 ms), so that the frames
    // after it fall on the samples they would have fallen on without it.
    static constexpr std::size_t noiseSampleCount = 480;
    // Forgets the background noise it has measured and measures the new one from the first
    // `noiseSampleCount` samples of `sound`, which it does not decode; the caller then hears that
    // sound.
    void forgetNoise(std::span<const std::int16_t> sound);
    // Whether the utterances opened from now on are searched quickly (fewer active models, no
    // later passes). Once quick, a decoder whose thorough search has the flat pass stays quick.
    void searchQuickly(bool quickly) { quickly_ = quickly; }
    // Whether the utterance open now, or else the next one, is searched quickly.
    bool searchesQuickly() const { return active_ == Search::quick; }

    // The cepstral mean the decoder subtracts from every frame: what takes the colouring of the
    // microphone and the room out of the sound. Its length, 0 when the model normalises none.
    std::size_t cepstrumLength() const;
    // The mean subtracted now; the model's starting mean until an utterance has ended.
    std::vector<double> cepstralMean() const;
    // Subtracts `mean` from every frame until the next call, and sums the frames afresh: left
    // alone, PocketSphinx would move its mean to that of its last few seconds of speech at the
    // end of each utterance. A mean of another length is ignored.
    void useCepstralMean(const std::vector<double>& mean);
    // Subtracts `mean` from the frames from now on, keeping the sums; a mean of another length
    // is ignored.
    void moveCepstralMean(const std::vector<double>& mean);
    // The frames summed since `useCepstralMean` (PocketSphinx keeps fewer of them, weighted the
    // same, after each 8 s of speech).
    CepstralSums cepstralSums() const;

  private:
    // The two searches over the model, each made only when first needed.
    enum class Search { thorough, quick };

    Decoder(ps_decoder_s* decoder, SearchPasses passes) : decoder_(decoder), passes_(passes) {}
    static std::unique_ptr<Decoder> load(const ModelFiles& model, ModelFileAccess access,
                                         SearchPasses passes, bool trial,
                                         const std::function<bool()>& startQuickly);
    static const char* nameOf(Search search);
    // `language` is the model to make the search from; none for the one the other search holds.
    bool use(Search search, ngram_model_s* language = nullptr);
    bool make(Search search, ngram_model_s* language);

    ps_decoder_s* decoder_;
    SearchPasses passes_;
    bool made_[2] = {};
    bool failed_[2] = {};
    Search active_ = Search::thorough;
    bool quickly_ = false;
    bool inUtterance_ = false;
};

}  // namespace platform::linuxworld::pocketsphinx
