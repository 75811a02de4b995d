/*
 * Passes means from the caller's thread to a single writing thread through a queue under one
 * mutex, which is let go during the write itself.
 */
#include "platform/linux/speech/engines/pocketsphinx/microphone/MeanWriter.h"

#include <algorithm>

namespace platform::linuxworld::pocketsphinx {

MeanWriter::MeanWriter(MicrophoneMemory memory) : memory_(std::move(memory)) {
    // Started in the body, once every member that `run` uses has been built.
    thread_ = std::thread([this] { run(); });
}

MeanWriter::~MeanWriter() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_one();
    thread_.join();
}

void MeanWriter::write(const std::string& microphone, const LongTermMean& mean) {
    {
        std::lock_guard lock(mutex_);
        const auto same =
            std::ranges::find(waiting_, microphone, &std::pair<std::string, LongTermMean>::first);
        if (same != waiting_.end()) {
            same->second = mean;
        } else {
            waiting_.emplace_back(microphone, mean);
        }
        if (!due_) due_.emplace();
    }
    changed_.notify_one();
}

void MeanWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !waiting_.empty() || closing_; });
        // Closing ends the loop only when the queue is empty, so what waits is still written.
        if (waiting_.empty()) return;
        auto [microphone, mean] = std::move(waiting_.front());
        waiting_.erase(waiting_.begin());
        lock.unlock();
        memory_.remember(microphone, mean);
        lock.lock();
        // A mean handed over during the write keeps the same due write open.
        if (waiting_.empty()) due_.reset();
    }
}

}  // namespace platform::linuxworld::pocketsphinx
