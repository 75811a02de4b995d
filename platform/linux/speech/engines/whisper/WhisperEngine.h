#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/speech/SpeechEngine.h"
#include "platform/linux/speech/VoiceDetector.h"
#include "platform/linux/speech/engines/whisper/Agreement.h"
#include "platform/linux/speech/engines/whisper/BegunWords.h"
#include "platform/linux/speech/engines/whisper/Decoding.h"

namespace platform::linuxworld::whisper {

class WhisperModel;
class LogMel;

// The next growing decode waits for `leastSeconds` more audio, and for `perDecode` times the
// wall time the last one took (`quickPerDecode` at the quick effort): bench/README.md.
// None starts before `firstSeconds` of the utterance, nor once `quietSeconds` of quiet suggest
// that it is ending: the decode that would settle it runs then.
struct GrowingStep {
    double leastSeconds = 0.5;
    double perDecode = 1.5;
    double quickPerDecode = 4;
    double firstSeconds = 1.0;
    double quietSeconds = 0.2;
};

// The Whisper engine: the voice detector bounds each utterance. While it grows, the audio so far
// is decoded again every step, the agreed words forced first; the words two decodes in a row
// agree on are the growing text. Its end is decoded once more, the agreed words forced, with the
// settled text before it as the prompt (kept in memory only).
class WhisperEngine final : public SpeechEngine {
  public:
    // The audio the encoder sees: the utterance's own length, or the model's 30-s window. A sized
    // decode that loops or runs on (as a context cut short makes the model repeat itself) settles
    // its first pass where it had no prompt and the model places the second after the speech;
    // else it is decoded again over the same audio without the prompt, then in the window. A
    // growing one never is: it stops where it starts over, and its first pass is its decode.
    enum class Context { sized, window };
    // Audio kept from before the detector heard speech start.
    static constexpr double leadSeconds = 0.3;
    // Silence after the utterance in a sized context, and after the audio so far in a growing
    // decode's without a prompt (never more than `tail`); with a prompt a growing decode keeps
    // `tail`, as in so short a one the model goes on with the prompt's words: bench/README.md.
    static constexpr double tailSeconds = 5;
    static constexpr double growingTailSeconds = 1;
    // The BLAS threads of a growing decode, and of a settling one that one thread would finish
    // before the detector's pause ends it (bench/README.md); else `settlingThreads`.
    static constexpr int growingThreads = 1;
    static constexpr int settlingThreads = 2;
    // The longest utterance, within the model's 30-s window. The cut settles the agreed words
    // up to the last sentence end (else clause end, else their end) that the model places after
    // `leastSettledSeconds`, and falls within `cutMarginSeconds` of the timestamps around it;
    // else at the quietest moment of the last `fallBackSeconds` (bench/README.md, "Whisper
    // live").
    static constexpr double longestSeconds = 28;
    static constexpr double leastSettledSeconds = 14;
    static constexpr double cutMarginSeconds = 0.2;
    static constexpr double pauseSeconds = 0.3;
    static constexpr double fallBackSeconds = 8;

    // Loads the model in `folder` for `locale`'s language. None, with `refusal` set to the
    // reason in words, when a file is unusable or the model does not know the language.
    static std::unique_ptr<WhisperEngine> load(const std::filesystem::path& folder,
                                               std::string_view locale, std::string& refusal,
                                               Context context = Context::sized,
                                               double tail = tailSeconds, GrowingStep step = {});
    ~WhisperEngine() override;

    std::uint32_t sampleRate() const override { return 16000; }
    void hear(std::span<const std::int16_t> samples) override;
    bool inSpeech() const override { return detector_.inSpeech(); }
    double utteranceSeconds() const override;
    // The agreed words, each ending where the audio decoded ended.
    std::vector<HeardWord> partialWords() const override { return agreedWords_; }
    bool confirmsWords() const override { return true; }
    std::string endUtterance() override;
    std::string endUtteranceWithin(double seconds) override;
    std::optional<double> longestUtteranceSeconds() const override { return longestSeconds; }
    std::string cutUtterance(std::vector<std::int16_t>& unsettled) override;
    void setGrowing(bool growing) override { growing_ = growing; }
    void setDeadline(Deadline deadline) override { deadline_ = std::move(deadline); }
    void setEffort(Effort effort) override { effort_ = effort; }
    Effort effort() const override { return effort_; }
    void reset() override;
    bool lost() const override;

    // What the last decode found, and the frames of its last context, for the benchmarks.
    const Decoded& lastDecode() const { return last_; }
    std::size_t lastFrames() const { return lastFrames_; }

  private:
    struct Parts;
    WhisperEngine(std::unique_ptr<Parts> parts, Context context, double tail, GrowingStep step);
    // What gives a decode up: for a growing one, the end of the audio; for a settling one, `by`
    // or the worker's deadline when sooner; none for one that must settle however late.
    struct Until {
        bool audioEnds = false;
        std::optional<std::chrono::steady_clock::time_point> by;
    };
    // The utterance so far, in a context sized to it (the window when that loops), the agreed
    // tokens forced; times the decode unless it was given up.
    Decoded decodeUtterance(Until until);
    // One decode of `audio` in `frames`; a growing one only wants its first pass.
    Decoded decode(std::span<const float> audio, std::size_t frames, const GivesUp& givesUp,
                   bool growing);
    // The audio that the last `decode` encoded, decoded again without the prompt.
    Decoded decodeAgain(double audioSeconds, const GivesUp& givesUp);
    // The first pass of a settling decode that started over, as words when it passes the gates
    // and the model places the second pass after `speechEnd` seconds of the audio it encoded.
    std::optional<Decoded> firstPassBeforeTail(const Decoded& decoded, double speechEnd);
    // The first pass of a decode that started over, as words when it passes the gates.
    std::optional<Decoded> firstPassWords(const Decoded& decoded) const;
    // The frames of the context for `samples` of audio, in a growing decode or a settling one.
    std::size_t contextFrames(std::size_t samples, bool growing) const;
    void growText();
    // A growing decode's words as far as the same audio decoded without the prompt writes them
    // too (bench/README.md): the prompt may suggest what was said before, not what is said now.
    Decoded heardWithoutPrompt(const Decoded& decoded);
    // Takes a decode of the utterance so far as its growing text.
    void agree(const Decoded& decoded);
    // The agreed words as `partialWords` gives them.
    void showAgreed();
    // Once the quiet suggests the end, the decode that would settle the utterance, done now.
    void decodeAtQuiet();
    // Whether no loud frame came since the decode at the quiet.
    bool quietSinceDecode() const;
    // Whether the audio has ended: a growing decode gives up then.
    bool audioEnded() const;
    // When a decode for the settled text gives up: `by`, or the worker's deadline when sooner.
    std::chrono::steady_clock::time_point settleBy(std::chrono::steady_clock::time_point by) const;
    std::string agreedText() const;
    std::string carriedText() const;
    // The whole words that a decode given up had begun with, never where its text started over
    // (`begunWords`); none where it heard no speech.
    std::string wholeWordsOf(const Decoded& decoded, Heard heard) const;
    // What settles when the last decode cannot: the last growing decode's words, else the agreed.
    std::string fallbackWords() const;
    void closeUtterance();
    // Settles `words` as the utterance's text, for the prompt of the next.
    void settle(const std::string& words);
    // The sample where the cut falls and the tokens settled before it: after the last sentence
    // end of the agreed words (or of a decode's whole words) placed by its timestamps; none
    // without words to place or when the model fails. `allTimed` gets the place after all the
    // timed words, whether or not the model ended a segment there.
    using PlacedCut = std::pair<std::size_t, std::vector<int>>;
    std::optional<PlacedCut> placeCut(Until until, std::optional<PlacedCut>& allTimed);
    // The agreed tokens of `agreed` past the whole words `settled` (their text), when `agreed`
    // begins with those words; none otherwise.
    std::vector<int> pastSettled(std::span<const int> agreed, std::string_view settled) const;
    // Opens the utterance with `samples` as speech going on, and the words a cut carried as its
    // agreed ones, when they are the start of the audio it handed back; else forgets them.
    void takeCarried(std::span<const std::int16_t> samples);

    std::unique_ptr<Parts> parts_;
    Context context_;
    GrowingStep step_;
    std::size_t tailSamples_;
    std::size_t growingTailSamples_;
    VoiceDetector detector_;
    std::vector<float> lead_;       // the last leadSeconds before speech
    std::vector<float> utterance_;  // from the lead on; empty until speech starts
    std::string settled_;           // earlier settled text, for the prompt
    Decoded last_;
    std::size_t lastFrames_ = 0;
    Agreement agreement_;
    std::vector<HeardWord> agreedWords_;
    std::string grownText_;           // of the last growing decode, when it gave words
    std::size_t decodedSamples_ = 0;  // of the utterance, at its last growing decode
    double decodeSeconds_ = 0;        // the wall time of the last decode
    double oneThreadPerFrame_ = 0;    // the wall time per frame of the last pass on one thread
    bool growing_ = true;
    bool cutShort_ = false;  // while the audio before a cut is decoded: the quiet heard is past it
    Effort effort_ = Effort::thorough;
    Deadline deadline_;
    // The decode at the quiet, and the detector's frames heard and quiet frames then.
    struct AtQuiet {
        Decoded decoded;
        std::size_t frames = 0;
        std::size_t quietFrames = 0;
    };
    std::optional<AtQuiet> atQuiet_;
    // The agreed tokens a cut left past the words it settled (perhaps none), with the audio it
    // handed back, until the next `hear`: they begin the next utterance when it opens with that
    // audio.
    struct Carried {
        std::vector<int> tokens;
        std::vector<std::int16_t> audio;
    };
    std::optional<Carried> carried_;
    std::vector<int> carriedTokens_;  // that the open utterance began with from a cut
};

// The Whisper engine for `locale`, a plain identifier (models/Locale.h), when the model that
// `dictate-models` chose is a Whisper model
// whose files are all there and which knows the locale's language; no punctuation table, since
// Whisper writes its own marks. The model is mapped by the loader, on the worker's thread.
std::optional<EngineChoice> engineForLocale(std::string_view locale);

}  // namespace platform::linuxworld::whisper
