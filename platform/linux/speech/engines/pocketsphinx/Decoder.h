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

// The searches that run after the first, lexicon-tree pass when an utterance ends: a pass over a
// flat lexicon, and the best path through the word lattice. Sessions run without them: they
// start only once the pause has ended the utterance, so they hold back its settled text (the
// flat pass by 0.3-0.5 s on a sentence) and cost an eighth more CPU, while over about 860 words
// of recorded reading the first pass alone heard more of them right (bench/README.md).
struct SearchPasses {
    bool flatLexicon = false;
    bool bestPath = false;
};

// One PocketSphinx decoder with its model loaded, reused for every utterance of a session: a
// fresh one would cost the load again and forget what it learned about the microphone.
class Decoder {
  public:
    // Sample rate the decoder is configured for.
    static constexpr std::uint32_t sampleRate = 16000;
    // Decoder frames per second of audio.
    static constexpr int framesPerSecond = 100;

    // None when PocketSphinx refuses the model. Only for a model that `modelLoadsSafely`
    // accepted: PocketSphinx exits the process on some damaged files. `startQuickly` is asked
    // once the acoustic model and the dictionary are in, before the search is made from the
    // language model (the larger part of the load): whether the first utterances are searched
    // quickly (see `searchQuickly`). A load that has to share its core with busy processes
    // leaves seconds of speech waiting, which the quick search catches up on in half the time;
    // made thorough first, the quick search would cost about as much again to make as it saves
    // on a short first utterance.
    static std::unique_ptr<Decoder> load(const ModelFiles& model, SearchPasses passes = {},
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
    // Whether the utterances opened from now on are searched quickly: the lexicon-tree pass
    // alone, with fewer models kept active in each frame. About half the time, about as accurate
    // on the test clips. Once quick, a decoder whose thorough search has the flat-lexicon pass
    // stays quick.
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
    // The frames summed since `useCepstralMean` (PocketSphinx keeps fewer of them, weighted the
    // same, after each 8 s of speech).
    CepstralSums cepstralSums() const;

  private:
    // The two searches over the model: each holds about 45 MB and costs about as much to make as
    // a few seconds of decoding, so each is made only when first needed.
    enum class Search { thorough, quick };

    Decoder(ps_decoder_s* decoder, SearchPasses passes) : decoder_(decoder), passes_(passes) {}
    static std::unique_ptr<Decoder> load(const ModelFiles& model, SearchPasses passes, bool trial,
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
