/*
 * Decides which task the worker serves and in what order it hears the audio waiting for it. A
 * pause records a task's unheard samples and its request in the worker's own state, where the task
 * served next finds them. Only the queue of started tasks is shared with the main thread, so only
 * it needs the lock.
 */
#include "platform/linux/speech/TaskAudio.h"

#include <algorithm>
#include <utility>

namespace platform::linuxworld {

void TaskAudio::add(std::shared_ptr<SpeechTask> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
}

std::shared_ptr<SpeechTask> TaskAudio::nextTask() {
    std::lock_guard lock(mutex_);
    while (!tasks_.empty() && isDropped(*tasks_.front())) tasks_.pop_front();
    // `takeHearingOn` changes the state it tests, so the dropped check comes first, and each
    // hand-off gives the split task out here once.
    if (split_ && !isDropped(*split_) && split_->handOff.takeHearingOn()) {
        // Its own request is heard as its own again, not as carried over: counted once.
        std::erase(carryOver_, split_->request);
        return std::exchange(split_, nullptr);
    }
    if (tasks_.empty()) return nullptr;
    // While the queue is empty the split task is kept, since its result may still arrive after the
    // audio ended.
    split_.reset();
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    return task;
}

std::vector<std::int16_t> TaskAudio::takeLeftover() {
    return std::exchange(leftover_, {});
}

SpeechRequest::Next TaskAudio::takeNext(SpeechTask& task, SampleBufferRef& buffer) {
    // A carried-over request that holds nothing now gets nothing more: the next task has
    // started, and capture goes to its request.
    while (!carryOver_.empty()) {
        if (carryOver_.front()->takeNext(buffer) == SpeechRequest::Next::buffer) {
            return SpeechRequest::Next::buffer;
        }
        carryOver_.pop_front();
    }
    return task.request->takeNext(buffer);
}

void TaskAudio::splitAtPause(const std::shared_ptr<SpeechTask>& task,
                             std::span<const std::int16_t> rest) {
    leftover_.assign(rest.begin(), rest.end());
    carryOver_.push_back(task->request);
    split_ = task;
}

void TaskAudio::forgetCarryOver() {
    carryOver_.clear();
    leftover_.clear();
}

double TaskAudio::waitingSeconds(SpeechTask& task) {
    double waiting = task.request->queuedSeconds();
    for (const auto& request : carryOver_) waiting += request->queuedSeconds();
    return waiting;
}

// Whole buffers are dropped, so less than `keptSeconds` may remain; the leftover samples are
// neither counted nor skipped.
void TaskAudio::skipOldest(SpeechTask& task, double keptSeconds) {
    SampleBufferRef buffer;
    while (waitingSeconds(task) > keptSeconds &&
           takeNext(task, buffer) == SpeechRequest::Next::buffer) {
        buffer.reset();
    }
}

}  // namespace platform::linuxworld
