#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What the speech worker asks of a recognition engine. An engine lives in a folder of its own
// beside this one (pocketsphinx/ is the first) and is chosen by locale in Speech.cpp; the worker,
// the request and the formatting of text know nothing more of it than this.
namespace platform::linuxworld {

// A word of a hypothesis, as the engine spells it, and where it ends: seconds into the open
// utterance, counted as `utteranceSeconds` counts them.
struct HeardWord {
    std::string spelling;
    double endSeconds = 0;

    bool operator==(const HeardWord&) const = default;
};

// One engine with its model loaded, owned by the worker's thread and reused for every utterance
// of a session: a fresh one would cost the load again. It keeps one utterance open at a time.
class SpeechEngine {
  public:
    virtual ~SpeechEngine() = default;

    // The rate of the mono audio `hear` takes.
    virtual std::uint32_t sampleRate() const = 0;
    // Decodes more audio of the open utterance, opening one when none is.
    virtual void hear(std::span<const std::int16_t> samples) = 0;
    // Whether voice activity detection hears speech now; it drops some time after speech ends,
    // which is how the worker notices a pause.
    virtual bool inSpeech() const = 0;
    // Seconds of speech searched in the open utterance, silence excluded.
    virtual double utteranceSeconds() const = 0;
    // The words heard so far in the open utterance, in order, each with where it ends; no filler
    // or noise markers. They change as the engine hears more: a word that ends close to the
    // present is often still a guess.
    virtual std::vector<HeardWord> partialWords() const = 0;
    // Whether `partialWords` gives only words the engine has confirmed, which never change in
    // the open utterance and begin its final words: shown as they come, without steadying.
    virtual bool confirmsWords() const { return false; }
    // Closes the open utterance and gives its words, as the engine spells them, separated by
    // single spaces, without filler or noise markers; none when no utterance is open.
    virtual std::string endUtterance() = 0;
    // As `endUtterance`, within `seconds` of wall time when it can: an engine that decodes again
    // at the end may settle the words it has confirmed instead.
    virtual std::string endUtteranceWithin(double /*seconds*/) { return endUtterance(); }
    // The most audio one utterance may hold, in seconds as `utteranceSeconds` counts them, for
    // an engine that hears a window of bounded length: the worker cuts the open utterance there
    // (`cutUtterance`), once the audio has ended too. None for an engine without one: the worker
    // ends its utterances after its own longest while the audio goes on.
    virtual std::optional<double> longestUtteranceSeconds() const { return std::nullopt; }
    // Ends the open utterance at its longest, speech going on: as `endUtterance`, but the engine
    // may settle only the words before a place of its choosing (a sentence end) and give the
    // audio after that place in `unsettled`, at `sampleRate`, for the worker to hear first in the
    // next utterance. Every sample is heard once; each word settles on one side of the cut. An
    // engine that confirms words keeps those it confirmed after the place shown: when the next
    // utterance opens with `unsettled` (`reset` aside), its words begin with them from its
    // first samples on.
    virtual std::string cutUtterance(std::vector<std::int16_t>& unsettled) {
        unsettled.clear();
        return endUtterance();
    }
    // Whether a growing text is shown now; an engine that decodes again for it may stop while not.
    virtual void setGrowing(bool) {}

    // When the worker must have the open utterance's words: none while the audio goes on; once
    // it has ended, the time the stop allows (the far future when unbounded). Cheap, and called
    // on the worker's thread only. An engine whose decodes take long asks it while decoding: it
    // gives up a decode for the growing text once the audio has ended, and one for the settled
    // text at the deadline, settling the words it has confirmed instead.
    using Deadline = std::function<std::optional<std::chrono::steady_clock::time_point>()>;
    virtual void setDeadline(Deadline) {}
    // Closes the open utterance, if any, forgetting its words, and opens a fresh one (which
    // still begins with a cut's words, heard in the audio it handed back).
    virtual void reset() = 0;

    // How much work the engine puts into the utterances it opens from now on. The worker asks
    // for `quick` while the audio waiting for the engine grows (a busy machine), so that the lag
    // stays bounded and the last words still come in time at a stop: quick trades a little
    // accuracy for speed. An engine without a cheaper way of decoding ignores it.
    enum class Effort { thorough, quick };
    virtual void setEffort(Effort) {}
    // The effort of the utterance open now, or else of the next one. An engine may start quick,
    // when its load found the machine so busy that the speech waiting meanwhile would take long
    // to catch up on thoroughly.
    virtual Effort effort() const { return Effort::thorough; }

    // The microphone the audio comes from, by its identifier: told before its first sound, and
    // again whenever it changes. An engine may keep what it learns of a microphone (how it
    // colours the sound) for the next session on it; one that learns nothing ignores it.
    virtual void hearFrom(const std::string& /*microphone*/) {}

    // The worker has nothing to do until more audio or another task comes: every result it had
    // is posted. Whatever need not hold up a result (keeping what was learned, say) is done here;
    // it may be called often, so it costs nothing when there is nothing to do. An engine with no
    // such work ignores it.
    virtual void idle() {}

    // Whether the model went away under the engine (a mapped file cut short): it recognizes
    // nothing from then on. The worker then fails the task, and every later one, as for a model
    // that never loaded, which ends the session.
    virtual bool lost() const { return false; }
};

// Loads an engine and its model on the worker's thread, where it may take seconds. None when the
// model is unusable (damaged, refused, its libraries missing). `abandon` turns true when the
// recognizer goes away meanwhile; a load may give up then.
using LoadSpeechEngine =
    std::function<std::unique_ptr<SpeechEngine>(const std::atomic<bool>& abandon)>;

// What an engine offers for a locale whose model it found.
struct EngineChoice {
    LoadSpeechEngine load;
    // Where the model's own punctuation table would be (formatting/Punctuation.h), for a model
    // that comes from a model folder; none for a model that cannot bring one.
    std::optional<std::filesystem::path> punctuationTable;
};

}  // namespace platform::linuxworld
