/*
 * Holds one task's sound between the thread that appends it and the one that takes it. Appending
 * adds to a queue and to its length in seconds, taking subtracts, and one mutex guards both along
 * with the end and overflow flags. Wakeups and end callbacks run after the lock is released, so
 * they may call back into the request.
 */
#include "platform/linux/speech/SpeechRequest.h"

#include <algorithm>
#include <utility>

#include "platform/linux/audio/PcmBuffer.h"

namespace platform::linuxworld {

namespace {

// Samples count across channels: 3200 samples at 2 channels and 16000 Hz give 0.1 s. A buffer of
// another kind, or with no channels or rate, adds nothing to the backlog.
double secondsOf(const SampleBufferRef& buffer) {
    const auto* pcm = dynamic_cast<const PcmBuffer*>(buffer.get());
    if (!pcm || pcm->format.channels == 0 || pcm->format.sampleRate == 0) return 0;
    return static_cast<double>(pcm->samples.size()) / pcm->format.channels / pcm->format.sampleRate;
}

}  // namespace

SpeechRequest::SpeechRequest(std::function<std::optional<Clock::time_point>()> endAsked)
    : endAsked_(std::move(endAsked)) {}

void SpeechRequest::appendAudioSampleBuffer(const SampleBufferRef& buffer) {
    if (!buffer) return;
    const double seconds = secondsOf(buffer);
    std::shared_ptr<Wakeup> wakeup;
    {
        std::lock_guard lock(mutex_);
        if (ended_ || overflowed_) return;
        queuedSeconds_ += seconds;
        if (queuedSeconds_ > backlogSeconds) {
            // Overflow is final: later appends return early, and takeNext reports it even after
            // the end.
            overflowed_ = true;
            queue_.clear();
        } else {
            queue_.push_back(buffer);
            // Within a millisecond counts as there: sums of fragment lengths are not exact.
            if (queuedSeconds_ + 0.001 < wakeBatchSeconds_) return;
        }
        wakeup = wakeup_;
    }
    if (wakeup) wakeup->ring();
}

void SpeechRequest::endAudio() {
    const auto now = Clock::now();
    const auto asked = endAsked_ ? endAsked_() : std::nullopt;
    std::shared_ptr<Wakeup> wakeup;
    std::function<void(Clock::time_point)> atEnd;
    Clock::time_point endedAt;
    {
        std::lock_guard lock(mutex_);
        if (!ended_) {
            // Only the first call fixes the time, and the earlier one wins: a stop asked for at
            // 5.0 s but handled at 5.3 s ends at 5.0 s.
            endedAt_ = asked ? std::min(now, *asked) : now;
            atEnd = std::exchange(atEnd_, {});
        }
        ended_ = true;
        endedAt = endedAt_;
        wakeup = wakeup_;
    }
    if (wakeup) wakeup->ring();
    if (atEnd) atEnd(endedAt);
}

void SpeechRequest::atEnd(std::function<void(Clock::time_point endedAt)> ended) {
    Clock::time_point endedAt;
    {
        std::lock_guard lock(mutex_);
        if (!ended_) {
            atEnd_ = std::move(ended);
            return;
        }
        endedAt = endedAt_;
    }
    ended(endedAt);
}

void SpeechRequest::attach(std::shared_ptr<Wakeup> wakeup) {
    {
        std::lock_guard lock(mutex_);
        wakeup_ = wakeup;
    }
    // Sound or an end that came before the wakeup was attached rang nothing, so ring once now.
    wakeup->ring();
}

bool SpeechRequest::hasEnded() {
    std::lock_guard lock(mutex_);
    return ended_;
}

std::optional<std::chrono::steady_clock::time_point> SpeechRequest::endedAt() {
    std::lock_guard lock(mutex_);
    if (!ended_) return std::nullopt;
    return endedAt_;
}

void SpeechRequest::setWakeBatch(double seconds) {
    std::lock_guard lock(mutex_);
    wakeBatchSeconds_ = seconds;
}

double SpeechRequest::queuedSeconds() {
    std::lock_guard lock(mutex_);
    return queuedSeconds_;
}

SpeechRequest::Next SpeechRequest::takeNext(SampleBufferRef& buffer) {
    std::lock_guard lock(mutex_);
    if (overflowed_) return Next::overflowed;
    if (queue_.empty()) return ended_ ? Next::ended : Next::nothingYet;
    buffer = std::move(queue_.front());
    queue_.pop_front();
    queuedSeconds_ -= secondsOf(buffer);
    // Repeated subtraction can leave a tiny remainder, so an empty queue restarts from exactly
    // zero.
    if (queue_.empty()) queuedSeconds_ = 0;
    return Next::buffer;
}

}  // namespace platform::linuxworld
