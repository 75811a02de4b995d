#include "platform/linux/speech/engines/whisper/WhisperEngine.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/linux/speech/engines/whisper/Blas.h"
#include "platform/linux/speech/engines/whisper/DecoderLogits.h"
#include "platform/linux/speech/engines/whisper/GenerationConfig.h"
#include "platform/linux/speech/engines/whisper/Languages.h"
#include "platform/linux/speech/engines/whisper/LogMel.h"
#include "platform/linux/speech/engines/whisper/SecondPass.h"
#include "platform/linux/speech/engines/whisper/TextDecoder.h"
#include "platform/linux/speech/engines/whisper/TextTimes.h"
#include "platform/linux/speech/engines/whisper/Tokenizer.h"
#include "platform/linux/speech/engines/whisper/WhisperModel.h"
#include "platform/linux/speech/engines/whisper/WindowCut.h"
#include "platform/linux/speech/models/ChosenModel.h"
#include "platform/linux/speech/models/Locale.h"

namespace platform::linuxworld::whisper {
namespace {

constexpr std::size_t rate = 16000;
constexpr std::size_t leadSamples = static_cast<std::size_t>(WhisperEngine::leadSeconds * rate);
constexpr std::size_t windowSamples = LogMel::windowFrames * LogMel::hop;

// The quiet after which the voice detector ends an utterance.
constexpr double detectorPauseSeconds() {
    return static_cast<double>(VoiceDetector::pauseFrames * VoiceDetector::frameSamples) / rate;
}

std::size_t wordCount(std::string_view words) {
    return words.empty() ? 0 : static_cast<std::size_t>(std::ranges::count(words, ' ')) + 1;
}

// Whisper's text with its runs of whitespace made single spaces, as the formatting takes words.
std::string singleSpaced(std::string_view text) {
    std::string out;
    bool space = false;
    for (const char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// `text`'s words in lower case without their marks: the same words however they are written.
std::vector<std::string> plainWords(std::string_view text) {
    std::vector<std::string> words(1);
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == ' ') {
            if (!words.back().empty()) words.emplace_back();
        } else if (std::isalnum(u) || u >= 0x80) {
            words.back() += static_cast<char>(std::tolower(u));
        }
    }
    if (words.back().empty()) words.pop_back();
    return words;
}

bool loops(const Decoded& decoded) {
    return decoded.verdict == Verdict::repetitive || decoded.verdict == Verdict::tooManyTokens;
}

}  // namespace

struct WhisperEngine::Parts {
    std::unique_ptr<WhisperModel> model;
    std::unique_ptr<Tokenizer> tokenizer;
    GenerationConfig generation;
    DecodingRules rules;
    LogMel mel;
    std::unique_ptr<TextDecoder> decoder;
};

WhisperEngine::WhisperEngine(std::unique_ptr<Parts> parts, Context context, double tail,
                             GrowingStep step)
    : parts_(std::move(parts)),
      context_(context),
      step_(step),
      tailSamples_(static_cast<std::size_t>(std::clamp(tail, 0.0, 30.0) * rate)),
      growingTailSamples_(
          std::min(tailSamples_, static_cast<std::size_t>(growingTailSeconds * rate))) {}

WhisperEngine::~WhisperEngine() = default;

std::unique_ptr<WhisperEngine> WhisperEngine::load(const std::filesystem::path& folder,
                                                   std::string_view locale, std::string& refusal,
                                                   Context context, double tail, GrowingStep step) {
    auto parts = std::make_unique<Parts>();
    parts->tokenizer = Tokenizer::load(folder, refusal);
    if (!parts->tokenizer) return nullptr;
    auto generation = loadGenerationConfig(folder, parts->tokenizer->size(), refusal);
    if (!generation) return nullptr;
    parts->generation = std::move(*generation);
    const auto language = chooseLanguage(locale, parts->generation);
    if (!language) {
        refusal = "the model does not know the language of " + std::string(locale);
        return nullptr;
    }
    parts->model = WhisperModel::load(folder, refusal);
    if (!parts->model) return nullptr;
    if (parts->model->dimensions().vocabularySize != parts->tokenizer->size() ||
        parts->model->dimensions().melBins != static_cast<int>(LogMel::bins)) {
        refusal = "the model's vocabulary or mel bins differ from its tokenizer's and 80";
        return nullptr;
    }
    parts->rules = DecodingRules::make(parts->generation, *language, *parts->tokenizer);
    parts->decoder = std::make_unique<TextDecoder>(*parts->model);
    return std::unique_ptr<WhisperEngine>(new WhisperEngine(std::move(parts), context, tail, step));
}

void WhisperEngine::hear(std::span<const std::int16_t> samples) {
    if (carried_) takeCarried(samples);
    // The detector hears the audio a frame at a time so that the sample where speech starts is
    // known; the lead before it goes with the utterance.
    for (std::size_t at = 0; at < samples.size();) {
        const auto piece =
            samples.subspan(at, std::min(samples.size() - at, VoiceDetector::frameSamples));
        at += piece.size();
        const bool wasInSpeech = detector_.inSpeech();
        const auto steadyOnsets = detector_.steadyOnsets();
        detector_.hear(piece);
        // What the detector took for speech was a steady sound: none of it is decoded.
        if (detector_.steadyOnsets() != steadyOnsets) closeUtterance();
        auto& into = utterance_.empty() && !detector_.inSpeech() ? lead_ : utterance_;
        if (utterance_.empty() && detector_.inSpeech() && !wasInSpeech) {
            utterance_ = lead_;
            lead_.clear();
        }
        for (const auto s : piece) into.push_back(static_cast<float>(s) / 32768.0f);
        if (lead_.size() > 2 * leadSamples) {
            lead_.erase(lead_.begin(), lead_.end() - static_cast<std::ptrdiff_t>(leadSamples));
        }
    }
    growText();
    decodeAtQuiet();
}

void WhisperEngine::growText() {
    if (!growing_ || utterance_.empty() || utterance_.size() >= windowSamples) return;
    const double perDecode = effort_ == Effort::quick ? step_.quickPerDecode : step_.perDecode;
    const double step = std::max(step_.leastSeconds, perDecode * decodeSeconds_);
    if (static_cast<double>(utterance_.size() - decodedSamples_) < step * rate ||
        static_cast<double>(utterance_.size()) < step_.firstSeconds * rate ||
        static_cast<double>(detector_.quietFrames() * VoiceDetector::frameSamples) >=
            step_.quietSeconds * rate) {
        return;
    }
    const auto decodedBefore = decodedSamples_;
    decodedSamples_ = utterance_.size();
    const auto decoded = decodeUtterance({.audioEnds = true, .by = std::nullopt});
    // Once the audio has ended only the settled text counts: the whole words it had begun with
    // may settle, should the last decode not finish in time.
    if (decoded.verdict == Verdict::abandoned) {
        decodedSamples_ = decodedBefore;
        if (auto begun = wholeWordsOf(decoded, Heard::soFar);
            wordCount(begun) > wordCount(fallbackWords())) {
            grownText_ = std::move(begun);
        }
        return;
    }
    // A growing decode that loops is not decoded again: one that started over agrees on its first
    // pass, one that did not on nothing.
    if (loops(decoded)) {
        if (const auto first = firstPassWords(decoded)) {
            agree(heardWithoutPrompt(*first));
        } else {
            agreement_.forgetLast();
        }
        return;
    }
    agree(heardWithoutPrompt(decoded));
}

Decoded WhisperEngine::heardWithoutPrompt(const Decoded& decoded) {
    if (settled_.empty() || decoded.verdict != Verdict::words) return decoded;
    auto& p = *parts_;
    const auto& tokenizer = *p.tokenizer;
    const auto audioSeconds =
        static_cast<double>(std::min(utterance_.size(), windowSamples)) / rate;
    Decoded alone;
    {
        const BlasThreadsWithin threads(growingThreads);
        const auto started = std::chrono::steady_clock::now();
        p.decoder->truncate(0);
        DecoderLogits logits(*p.decoder);
        const Decoding decoding(p.rules, tokenizer);
        const GivesUp givesUp = [&] { return audioEnded(); };
        alone = decoding.decode(logits, audioSeconds, {}, agreement_.agreed(), givesUp, true);
        // The next growing decode waits for this pass too, as for the decode's own.
        decodeSeconds_ +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    auto aloneTokens = std::span<const int>(alone.tokens);
    if (alone.firstPass > 0) aloneTokens = aloneTokens.first(alone.firstPass);
    const auto aloneWords = plainWords(tokenizer.text(aloneTokens));
    // The decode's words past the agreed ones, each from the token that starts it, while they
    // are the other's.
    const auto& tokens = decoded.tokens;
    const std::size_t from = agreement_.agreed().size();
    std::size_t word = plainWords(tokenizer.text(agreement_.agreed())).size();
    std::size_t keep = from;
    for (std::size_t at = from + 1; at <= tokens.size(); ++at) {
        if (at < tokens.size() && !tokenizer.startsWord(tokens[at])) continue;
        const auto spelled = plainWords(tokenizer.text(std::span(tokens).subspan(keep, at - keep)));
        if (word + spelled.size() > aloneWords.size() ||
            !std::equal(spelled.begin(), spelled.end(),
                        aloneWords.begin() + static_cast<std::ptrdiff_t>(word))) {
            break;
        }
        word += spelled.size();
        keep = at;
    }
    if (keep == tokens.size()) return decoded;
    // The first token of the word that differs tells that the one before it is whole.
    if (keep > from) ++keep;
    Decoded kept = decoded;
    kept.tokens.resize(keep);
    const auto text = tokenizer.text(kept.tokens);
    const auto begin = text.find_first_not_of(' ');
    kept.text = begin == std::string::npos ? std::string() : text.substr(begin);
    return kept;
}

void WhisperEngine::agree(const Decoded& decoded) {
    if (decoded.verdict != Verdict::words) {
        agreement_.forgetLast();
        grownText_.clear();
        return;
    }
    grownText_ = singleSpaced(decoded.text);
    agreement_.hear(decoded.tokens, *parts_->tokenizer);
    showAgreed();
}

void WhisperEngine::showAgreed() {
    const double end = utteranceSeconds();
    agreedWords_.clear();
    const auto text = agreedText();
    for (std::size_t at = 0; at < text.size();) {
        const auto space = std::min(text.find(' ', at), text.size());
        agreedWords_.push_back(HeardWord{text.substr(at, space - at), end});
        at = space + 1;
    }
}

void WhisperEngine::takeCarried(std::span<const std::int16_t> samples) {
    const auto carried = std::exchange(carried_, std::nullopt);
    const auto heard = samples.first(std::min(samples.size(), carried->audio.size()));
    if (!utterance_.empty() || heard.empty() ||
        !std::equal(heard.begin(), heard.end(), carried->audio.begin())) {
        return;
    }
    // The detector heard this audio before, on to the end of the utterance cut: it goes on from
    // here, so that the utterance opens at its first sample.
    detector_.goOnInSpeech();
    carriedTokens_ = carried->tokens;
    agreement_.carry(carriedTokens_);
    showAgreed();
}

void WhisperEngine::decodeAtQuiet() {
    if (utterance_.empty() || !detector_.inSpeech() || utterance_.size() >= windowSamples ||
        static_cast<double>(detector_.quietFrames() * VoiceDetector::frameSamples) <
            step_.quietSeconds * rate ||
        quietSinceDecode() || audioEnded()) {
        return;
    }
    AtQuiet at{
        .decoded = {}, .frames = detector_.framesHeard(), .quietFrames = detector_.quietFrames()};
    const auto samples = utterance_.size();
    // It gives up when the end's own decode would.
    at.decoded = decodeUtterance(
        fallbackWords().empty()
            ? Until{}
            : Until{.audioEnds = false, .by = std::chrono::steady_clock::time_point::max()});
    if (at.decoded.verdict == Verdict::abandoned) return;
    // Should speech follow, it was a growing decode.
    decodedSamples_ = samples;
    agree(at.decoded);
    atQuiet_ = std::move(at);
}

bool WhisperEngine::quietSinceDecode() const {
    return atQuiet_ && detector_.quietFrames() ==
                           atQuiet_->quietFrames + (detector_.framesHeard() - atQuiet_->frames);
}

bool WhisperEngine::audioEnded() const {
    return deadline_ && deadline_().has_value();
}

std::chrono::steady_clock::time_point WhisperEngine::settleBy(
    std::chrono::steady_clock::time_point by) const {
    const auto due = deadline_ ? deadline_() : std::nullopt;
    return due ? std::min(by, *due) : by;
}

std::string WhisperEngine::wholeWordsOf(const Decoded& decoded, Heard heard) const {
    if (decoded.noSpeechProbability > Decoding::noSpeechThreshold) return {};
    const auto& tokens = decoded.tokens;
    const auto whole = begunWords(tokens, agreement_.agreed().size(), *parts_->tokenizer, heard);
    return singleSpaced(parts_->tokenizer->text(std::span(tokens).subspan(0, whole)));
}

std::string WhisperEngine::fallbackWords() const {
    return grownText_.empty() ? agreedText() : grownText_;
}

std::string WhisperEngine::carriedText() const {
    return singleSpaced(parts_->tokenizer->text(carriedTokens_));
}

std::string WhisperEngine::agreedText() const {
    return singleSpaced(parts_->tokenizer->text(agreement_.agreed()));
}

double WhisperEngine::utteranceSeconds() const {
    return static_cast<double>(utterance_.size()) / rate;
}

std::string WhisperEngine::endUtterance() {
    return endUtteranceWithin(std::numeric_limits<double>::infinity());
}

std::string WhisperEngine::endUtteranceWithin(double seconds) {
    if (utterance_.empty()) return {};
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    auto by = Clock::time_point::max();
    if (seconds < 1e6) {
        by = now + std::chrono::duration_cast<Clock::duration>(
                       std::chrono::duration<double>(std::max(seconds, -1.0)));
    }
    // Out of time, the last growing decode, which begins with the agreed words, is the nearest.
    std::string words = fallbackWords();
    // The decode at the quiet settles when only quiet followed it: it heard all the speech.
    if (quietSinceDecode()) {
        last_ = atQuiet_->decoded;
        words = last_.verdict == Verdict::words ? singleSpaced(last_.text) : std::string();
    } else {
        // Without words to settle a decode is all there is, however late; with them it gives up
        // at the deadline.
        auto decoded =
            decodeUtterance(words.empty() ? Until{} : Until{.audioEnds = false, .by = by});
        if (decoded.verdict == Verdict::abandoned) {
            // Its whole words heard all the audio: as many as the growing decode's, they are the
            // nearer, whose last word may be cut short.
            if (auto begun = wholeWordsOf(decoded, Heard::whole);
                !begun.empty() && wordCount(begun) >= wordCount(words)) {
                words = std::move(begun);
            }
        } else {
            // The last decode judges: on noise its gates find no words, and the worker takes
            // back what the growing text showed.
            last_ = std::move(decoded);
            words = last_.verdict == Verdict::words ? singleSpaced(last_.text) : std::string();
        }
    }
    // Words a cut carried here were agreed in the audio before it: they settle even when this
    // utterance's last decode finds none, as they were shown.
    if (words.empty()) words = carriedText();
    closeUtterance();
    settle(words);
    return words;
}

void WhisperEngine::settle(const std::string& words) {
    if (words.empty()) return;
    settled_ += settled_.empty() ? words : " " + words;
    // The prompt keeps the last 223 tokens; a few thousand characters hold more than that.
    if (settled_.size() > 4000) settled_.erase(0, settled_.size() - 4000);
}

std::string WhisperEngine::cutUtterance(std::vector<std::int16_t>& unsettled) {
    unsettled.clear();
    std::size_t cut = 0;
    std::string words;
    const std::vector<int> agreed = agreement_.agreed();
    // The cut's decodes give up only at the worker's deadline.
    const Until until{.audioEnds = false, .by = std::chrono::steady_clock::time_point::max()};
    std::optional<PlacedCut> allTimed;
    if (const auto placed = placeCut(until, allTimed)) {
        cut = placed->first;
        words = singleSpaced(parts_->tokenizer->text(placed->second));
    } else {
        // Nothing placed: the quietest moment of the last seconds, and the audio before it
        // decoded as at a pause.
        const auto back = static_cast<std::size_t>(fallBackSeconds * rate);
        cut = quietestSample(utterance_, utterance_.size() > back ? utterance_.size() - back : 0,
                             utterance_.size());
        if (cut == 0) return endUtterance();
        const std::vector<float> after(utterance_.begin() + static_cast<std::ptrdiff_t>(cut),
                                       utterance_.end());
        utterance_.resize(cut);
        // Only the words a cut carried here are forced: they lie well before the last seconds.
        agreement_.carry(carriedTokens_);
        cutShort_ = true;
        last_ = decodeUtterance(until);
        cutShort_ = false;
        words = last_.verdict == Verdict::words ? singleSpaced(last_.text) : std::string();
        utterance_.insert(utterance_.end(), after.begin(), after.end());
        if (words.empty() && allTimed && last_.verdict != Verdict::noSpeech) {
            // That decode looped or failed on speech the growing text had agreed on: rather than
            // drop it as noise, the agreed words settle and the audio after them is heard again.
            // Where the model heard no speech, they go as at a pause.
            cut = allTimed->first;
            words = singleSpaced(parts_->tokenizer->text(allTimed->second));
        }
    }
    // Words a cut carried here lie before this one, and were shown.
    if (words.empty()) words = carriedText();
    // The samples came as whole numbers over 32768, so they go back exactly.
    cut = std::min(cut, utterance_.size());
    unsettled.reserve(utterance_.size() - cut);
    for (auto at = utterance_.begin() + static_cast<std::ptrdiff_t>(cut); at != utterance_.end();
         ++at) {
        unsettled.push_back(static_cast<std::int16_t>(std::lrint(*at * 32768.0f)));
    }
    closeUtterance();
    settle(words);
    // The audio handed back opens the next utterance, speech going on, and the agreed words past
    // the settled ones stay shown: they begin it, heard in that audio.
    if (!unsettled.empty()) {
        carried_ =
            Carried{.tokens = words.empty() ? std::vector<int>() : pastSettled(agreed, words),
                    .audio = unsettled};
    }
    return words;
}

std::vector<int> WhisperEngine::pastSettled(std::span<const int> agreed,
                                            std::string_view settled) const {
    const auto& tokenizer = *parts_->tokenizer;
    for (std::size_t at = 1; at < agreed.size(); ++at) {
        if (!tokenizer.startsWord(agreed[at])) continue;
        const auto before = singleSpaced(tokenizer.text(agreed.first(at)));
        if (before.size() > settled.size()) break;
        if (before == settled)
            return {agreed.begin() + static_cast<std::ptrdiff_t>(at), agreed.end()};
    }
    return {};
}

std::optional<WhisperEngine::PlacedCut> WhisperEngine::placeCut(
    Until until, std::optional<PlacedCut>& allTimed) {
    auto& p = *parts_;
    auto tokens = agreement_.agreed();
    const bool agreed = !tokens.empty();
    if (!agreed) {
        // No growing text: the whole words of a decode, but the last, which may run on past the
        // end of the audio.
        const auto decoded = decodeUtterance(until);
        if (decoded.verdict != Verdict::words) return std::nullopt;
        tokens = decoded.tokens;
        while (!tokens.empty() && !p.tokenizer->startsWord(tokens.back())) {
            tokens.pop_back();
        }
        if (!tokens.empty()) tokens.pop_back();
    }
    const auto pieces = markedPieces(tokens, *p.tokenizer);
    if (pieces.empty()) return std::nullopt;
    const auto audio = std::span(utterance_).subspan(0, std::min(utterance_.size(), windowSamples));
    const auto frames = contextFrames(audio.size(), false);
    lastFrames_ = frames;
    AudioContext context;
    const auto givesUp = [&] { return std::chrono::steady_clock::now() >= settleBy(*until.by); };
    if (!p.model->encode(p.mel.compute(audio, frames), static_cast<int>(frames), context,
                         givesUp) ||
        !p.decoder->start(context)) {
        return std::nullopt;
    }
    DecoderLogits logits(*p.decoder);
    // No prompt: a text without timestamps before it leads the model to write none.
    const auto times = timeText(p.rules, logits, {}, pieces);
    if (!times) return std::nullopt;
    // The last segment the model ends within the audio, late enough, at a sentence end; else at
    // a clause end; else at the end of all the words.
    const double seconds = static_cast<double>(audio.size()) / rate;
    const auto usable = [&](std::size_t i, PieceEnd end) {
        const auto& t = (*times)[i];
        return t.endsSegment && t.end >= leastSettledSeconds && t.end < seconds &&
               pieceEnd(pieces[i], *p.tokenizer) >= end;
    };
    std::optional<std::size_t> chosen;
    for (const auto end : {PieceEnd::sentence, PieceEnd::clause}) {
        for (std::size_t i = pieces.size(); i-- > 0 && !chosen;) {
            if (usable(i, end)) chosen = i;
        }
    }
    if (!chosen && usable(pieces.size() - 1, PieceEnd::none)) chosen = pieces.size() - 1;
    const auto sample = [&](double at) {
        return static_cast<std::size_t>(
            std::clamp(at * rate, 0.0, static_cast<double>(utterance_.size())));
    };
    const auto placeAfter = [&](std::size_t last) {
        const auto& around = (*times)[last];
        // A longer quiet would have ended the utterance at a pause: a later opening is a guess.
        const double opens =
            std::min(std::max(around.end, around.nextStart), around.end + pauseSeconds);
        const std::size_t cut = quietestSample(utterance_, sample(around.end - cutMarginSeconds),
                                               sample(opens + cutMarginSeconds));
        std::vector<int> settled;
        for (std::size_t i = 0; i <= last; ++i) {
            settled.insert(settled.end(), pieces[i].begin(), pieces[i].end());
        }
        return PlacedCut{cut, std::move(settled)};
    };
    const auto& lastTimes = (*times)[pieces.size() - 1];
    if (agreed && lastTimes.end > cutMarginSeconds && lastTimes.end < seconds) {
        allTimed = placeAfter(pieces.size() - 1);
    }
    if (!chosen) return std::nullopt;
    return placeAfter(*chosen);
}

bool WhisperEngine::lost() const {
    return parts_->model->gone();
}

void WhisperEngine::reset() {
    // The words a cut carries wait for the audio it handed back, which is heard next.
    auto carried = std::move(carried_);
    closeUtterance();
    carried_ = std::move(carried);
}

void WhisperEngine::closeUtterance() {
    utterance_.clear();
    lead_.clear();
    agreement_.reset();
    agreedWords_.clear();
    grownText_.clear();
    decodedSamples_ = 0;
    atQuiet_.reset();
    carried_.reset();
    carriedTokens_.clear();
}

Decoded WhisperEngine::decodeUtterance(Until until) {
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    const GivesUp givesUp = [&] {
        return (until.audioEnds && audioEnded()) ||
               (until.by && Clock::now() >= settleBy(*until.by));
    };
    const auto audio = std::span(utterance_).subspan(0, std::min(utterance_.size(), windowSamples));
    const bool growing = until.audioEnds;
    const std::size_t frames = contextFrames(audio.size(), growing);
    // A growing decode runs on one thread; a settling one too where one thread, at the last
    // one-thread pass's time per frame, would finish it within the rest of the detector's pause.
    const auto threadsFor = [&](std::size_t passFrames) {
        const bool oneThread =
            until.audioEnds || oneThreadPerFrame_ * static_cast<double>(passFrames) <=
                                   detectorPauseSeconds() - step_.quietSeconds;
        return oneThread ? growingThreads : settlingThreads;
    };
    const int firstThreads = threadsFor(frames);
    std::optional<BlasThreadsWithin> threads(std::in_place, firstThreads);
    auto decoded = decode(audio, frames, givesUp, growing);
    const auto decodedOnce = Clock::now();
    if (firstThreads == growingThreads && decoded.verdict != Verdict::abandoned) {
        oneThreadPerFrame_ = std::chrono::duration<double>(decodedOnce - started).count() /
                             static_cast<double>(frames);
    }
    // A sized decode that loops: a growing one stops there, for growText to take its first pass;
    // a settling one without a prompt that started over in the silence after the speech settles
    // its first pass; else it is decoded again over the same encoded audio without the prompt, and
    // only then in the window (bench/README.md, "Whisper live").
    if (frames < LogMel::windowFrames && loops(decoded) && !growing && settled_.empty()) {
        // The quiet the detector heard ends the audio, unless a cut left it out.
        const std::size_t quiet =
            cutShort_ ? 0 : detector_.quietFrames() * VoiceDetector::frameSamples;
        const double speechEnd =
            static_cast<double>(audio.size() - std::min(quiet, audio.size())) / rate;
        if (auto first = firstPassBeforeTail(decoded, speechEnd)) decoded = std::move(*first);
    }
    if (frames < LogMel::windowFrames && loops(decoded) && !growing && !settled_.empty()) {
        decoded = decodeAgain(static_cast<double>(audio.size()) / rate, givesUp);
    }
    if (frames < LogMel::windowFrames && loops(decoded) && !growing) {
        // The window costs about its share of frames more: a settled decode that could not
        // finish it in time gives up now.
        const auto now = Clock::now();
        const auto window = std::chrono::duration_cast<Clock::duration>(
            (decodedOnce - started) *
            (static_cast<double>(LogMel::windowFrames) / static_cast<double>(frames)));
        if (until.by && settleBy(*until.by) - now < window) {
            // Given up, with the first pass of a decode that started over as what it had begun
            // (said three times over, the loop check finds no first pass, the text does): the
            // token after it starts the second.
            Decoded begun;
            begun.verdict = Verdict::abandoned;
            begun.noSpeechProbability = decoded.noSpeechProbability;
            const auto first =
                decoded.firstPass > 0
                    ? decoded.firstPass
                    : startsOverAt(decoded.tokens, agreement_.agreed().size(), *parts_->tokenizer)
                          .value_or(0);
            if (first > 0 && compressionRatio(parts_->tokenizer->text(
                                 std::span(decoded.tokens).subspan(0, first))) <=
                                 Decoding::compressionRatioThreshold) {
                begun.tokens.assign(
                    decoded.tokens.begin(),
                    decoded.tokens.begin() + static_cast<std::ptrdiff_t>(first + 1));
            }
            decoded = std::move(begun);
        } else {
            threads.reset();
            threads.emplace(threadsFor(LogMel::windowFrames));
            decoded = decode(audio, LogMel::windowFrames, givesUp, false);
        }
    }
    if (decoded.verdict == Verdict::abandoned) return decoded;
    decodeSeconds_ =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return decoded;
}

std::size_t WhisperEngine::contextFrames(std::size_t samples, bool growing) const {
    if (context_ == Context::window) return LogMel::windowFrames;
    // The utterance and a tail of silence, rounded up to an even number of frames.
    const std::size_t withTail =
        std::min(samples + (growing && settled_.empty() ? growingTailSamples_ : tailSamples_),
                 windowSamples);
    return std::min<std::size_t>((withTail + 2 * LogMel::hop - 1) / (2 * LogMel::hop) * 2,
                                 LogMel::windowFrames);
}

Decoded WhisperEngine::decode(std::span<const float> audio, std::size_t frames,
                              const GivesUp& givesUp, bool growing) {
    auto& p = *parts_;
    Decoded failed;
    if (givesUp && givesUp()) {
        failed.verdict = Verdict::abandoned;
        return failed;
    }
    lastFrames_ = frames;
    const auto mel = p.mel.compute(audio, frames);
    AudioContext context;
    if (!p.model->encode(mel, static_cast<int>(frames), context, givesUp)) {
        if (givesUp && givesUp()) failed.verdict = Verdict::abandoned;
        return failed;
    }
    if (!p.decoder->start(context)) return failed;
    DecoderLogits logits(*p.decoder);
    const Decoding decoding(p.rules, *p.tokenizer);
    return decoding.decode(logits, static_cast<double>(audio.size()) / rate,
                           decoding.prompt(settled_), agreement_.agreed(), givesUp, growing);
}

Decoded WhisperEngine::decodeAgain(double audioSeconds, const GivesUp& givesUp) {
    auto& p = *parts_;
    p.decoder->truncate(0);
    DecoderLogits logits(*p.decoder);
    const Decoding decoding(p.rules, *p.tokenizer);
    return decoding.decode(logits, audioSeconds, {}, agreement_.agreed(), givesUp);
}

std::optional<Decoded> WhisperEngine::firstPassBeforeTail(const Decoded& decoded,
                                                          double speechEnd) {
    auto& p = *parts_;
    const auto at = secondPassAt(decoded, agreement_.agreed().size(), *p.tokenizer);
    if (!at) return std::nullopt;
    Decoded started = decoded;
    started.firstPass = *at;
    auto first = firstPassWords(started);
    if (!first) return std::nullopt;
    // Timed over the audio just encoded, without the prompt, as the cut at the window times.
    const auto pieces = markedPieces(std::span(decoded.tokens).first(*at), *p.tokenizer);
    if (pieces.empty()) return std::nullopt;
    p.decoder->truncate(0);
    DecoderLogits logits(*p.decoder);
    const auto times = timeText(p.rules, logits, {}, pieces);
    if (!times || !secondPassInTail(times->back(), speechEnd)) return std::nullopt;
    return first;
}

std::optional<Decoded> WhisperEngine::firstPassWords(const Decoded& decoded) const {
    if (decoded.firstPass <= agreement_.agreed().size() ||
        decoded.noSpeechProbability > Decoding::noSpeechThreshold) {
        return std::nullopt;
    }
    Decoded first;
    first.tokens.assign(decoded.tokens.begin(),
                        decoded.tokens.begin() + static_cast<std::ptrdiff_t>(decoded.firstPass));
    const auto text = parts_->tokenizer->text(first.tokens);
    first.compressionRatio = compressionRatio(text);
    const bool hasWord = std::ranges::any_of(text, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
    });
    if (!hasWord || first.compressionRatio > Decoding::compressionRatioThreshold) {
        return std::nullopt;
    }
    first.verdict = Verdict::words;
    first.text = text.substr(text.find_first_not_of(' '));
    first.noSpeechProbability = decoded.noSpeechProbability;
    return first;
}

std::optional<EngineChoice> engineForLocale(std::string_view locale) {
    // Whatever is not a plain identifier has no recognizer, with Whisper as with PocketSphinx.
    if (!models::isPlainLocaleIdentifier(locale)) return std::nullopt;
    const auto folder = models::chosenWhisperFolder();
    if (!folder) return std::nullopt;
    std::string refusal;
    // The ids are checked against the vocabulary when the engine loads.
    const auto generation = loadGenerationConfig(*folder, 1 << 24, refusal);
    if (!generation || !chooseLanguage(locale, *generation)) return std::nullopt;
    EngineChoice choice;
    choice.load = [folder = *folder, locale = std::string(locale)](
                      const std::atomic<bool>&) -> std::unique_ptr<SpeechEngine> {
        std::string refusal;
        return WhisperEngine::load(folder, locale, refusal);
    };
    return choice;
}

}  // namespace platform::linuxworld::whisper
