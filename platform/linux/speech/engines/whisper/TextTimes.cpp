#include "platform/linux/speech/engines/whisper/TextTimes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::linuxworld::whisper {
namespace {

// Whisper's bound on the first timestamp: 50 steps of 0.02 s.
constexpr std::int32_t mostInitialSteps = 50;

// The id of the timestamp with the highest logit among ids [from, to); none when the range is
// empty or holds no finite logit.
std::optional<std::int32_t> bestTimestamp(std::span<const float> logits, std::int32_t from,
                                          std::int32_t to) {
    to = std::min<std::int32_t>(to, static_cast<std::int32_t>(logits.size()));
    if (from >= to) return std::nullopt;
    const auto begin = logits.begin() + from;
    const auto best = std::max_element(begin, logits.begin() + to);
    if (!std::isfinite(*best)) return std::nullopt;
    return static_cast<std::int32_t>(best - logits.begin());
}

// Whether the timestamps from `from` on are together likelier than any token below `begin`
// that may be chosen.
bool timestampLikelier(std::span<const float> logits, const DecodingRules& rules,
                       std::int32_t begin, std::int32_t from) {
    float text = -std::numeric_limits<float>::infinity();
    for (std::int32_t id = 0; id < begin; ++id) {
        if (!rules.suppressed[static_cast<std::size_t>(id)]) {
            text = std::max(text, logits[static_cast<std::size_t>(id)]);
        }
    }
    const auto stamps = logits.subspan(static_cast<std::size_t>(from));
    const float top = *std::max_element(stamps.begin(), stamps.end());
    if (!std::isfinite(top)) return false;
    double sum = 0;
    for (const float l : stamps) sum += std::exp(static_cast<double>(l - top));
    return static_cast<double>(top) + std::log(sum) > static_cast<double>(text);
}

}  // namespace

std::optional<std::vector<PieceTimes>> timeText(const DecodingRules& rules, LogitsSource& source,
                                                std::span<const std::int32_t> prompt,
                                                std::span<const std::vector<std::int32_t>> pieces) {
    if (!rules.timestampBegin || rules.timedStart.empty() || pieces.empty()) return std::nullopt;
    const std::int32_t begin = *rules.timestampBegin;
    const std::int32_t last = rules.vocabularySize;
    const auto vocabulary = static_cast<std::size_t>(rules.vocabularySize);
    // Each piece comes with two timestamps; the first one opens the text.
    std::size_t length = prompt.size() + rules.timedStart.size() + 1;
    for (const auto& piece : pieces) {
        if (piece.empty()) return std::nullopt;
        length += piece.size() + 2;
    }
    if (length > std::min(source.capacity(), static_cast<std::size_t>(rules.maxLength))) {
        return std::nullopt;
    }
    const auto seconds = [&](std::int32_t id) {
        return DecodingRules::timestampSeconds * static_cast<double>(id - begin);
    };
    // Feeds `tokens` and gives the logits after the last of them.
    std::vector<float> logits;
    const auto feed = [&](std::span<const std::int32_t> tokens) {
        return !tokens.empty() && source.feed(tokens, tokens.size() - 1, logits) &&
               logits.size() == vocabulary;
    };

    std::vector<std::int32_t> fed(prompt.begin(), prompt.end());
    fed.insert(fed.end(), rules.timedStart.begin(), rules.timedStart.end());
    if (!feed(fed)) return std::nullopt;
    auto opening = bestTimestamp(logits, begin, begin + mostInitialSteps + 1);
    std::vector<PieceTimes> times;
    for (const auto& piece : pieces) {
        if (!opening) return std::nullopt;
        fed.clear();
        if (times.empty() || times.back().endsSegment) fed.push_back(*opening);
        fed.insert(fed.end(), piece.begin(), piece.end());
        if (!feed(fed)) return std::nullopt;
        // A segment ends after it began.
        const auto closing = bestTimestamp(logits, *opening + 1, last);
        if (!closing) return std::nullopt;
        PieceTimes time{seconds(*closing), seconds(*closing), false};
        if (timestampLikelier(logits, rules, begin, *opening + 1)) {
            const std::int32_t closed[] = {*closing};
            if (!feed(closed)) return std::nullopt;
            // The pair's second timestamp: the next segment begins no earlier than this ended.
            opening = bestTimestamp(logits, *closing, last);
            if (!opening) return std::nullopt;
            time = {seconds(*closing), seconds(*opening), true};
        }
        times.push_back(time);
    }
    return times;
}

}  // namespace platform::linuxworld::whisper
