#include "platform/linux/speech/SteadyWords.h"

#include <algorithm>

namespace platform::linuxworld {

namespace {

// Seconds count frames of audio; their sums are not exact.
constexpr double within = 1e-6;

// How many words, from the first, the two lists have in common.
template <typename Words, typename Spelling>
std::size_t commonStart(const std::vector<std::string>& shown, const Words& words,
                        Spelling spelling) {
    std::size_t same = 0;
    while (same < shown.size() && same < words.size() && shown[same] == spelling(words[same])) {
        ++same;
    }
    return same;
}

}  // namespace

const std::vector<std::string>& SteadyWords::hear(const std::vector<HeardWord>& words,
                                                  double heardSeconds) {
    const auto spelling = [](const HeardWord& word) -> const std::string& { return word.spelling; };
    const std::size_t kept = commonStart(guessed_, words, spelling);
    guessed_.resize(kept);
    sameSince_.resize(kept);
    for (std::size_t at = kept; at < words.size(); ++at) {
        guessed_.push_back(words[at].spelling);
        sameSince_.push_back(heardSeconds);
    }

    const std::size_t steady = steadyCount(words, heardSeconds);
    const std::size_t agreed = commonStart(shown_, words, spelling);
    if (agreed == shown_.size()) {
        differsSince_.reset();
        if (steady <= shown_.size()) return shown_;
    } else {
        // A shown word the engine no longer has. It stays until the engine has kept to the
        // change for as long as a word must hold to be shown: guesses flip back as often.
        if (!differsSince_) differsSince_ = heardSeconds;
        if (heardSeconds - *differsSince_ + within < rule_.holdSeconds) return shown_;
        differsSince_.reset();
    }
    shown_.resize(std::min(agreed, steady));
    for (std::size_t at = shown_.size(); at < std::max(agreed, steady); ++at) {
        shown_.push_back(words[at].spelling);
    }
    return shown_;
}

std::size_t SteadyWords::steadyCount(const std::vector<HeardWord>& words, double now) const {
    std::size_t steady = 0;
    while (steady < words.size() && now - sameSince_[steady] + within >= rule_.holdSeconds &&
           now - words[steady].endSeconds + within >= rule_.behindSeconds) {
        ++steady;
    }
    return steady;
}

void SteadyWords::reset() {
    guessed_.clear();
    sameSince_.clear();
    shown_.clear();
    differsSince_.reset();
}

}  // namespace platform::linuxworld
