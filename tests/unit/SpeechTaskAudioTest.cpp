// Which audio waits for a task: the carry-over of the task split before it and its own request,
// each counted once, also when the split task hears on to the end of its audio.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/audio/PcmBuffer.h"
#include "platform/linux/speech/SpeechRequest.h"
#include "platform/linux/speech/TaskAudio.h"

using namespace platform;
using namespace platform::linuxworld;

namespace {

// A started task whose request queues `seconds` of 16 kHz audio in buffers of a tenth of one.
std::shared_ptr<SpeechTask> taskHolding(double seconds) {
    auto task = std::make_shared<SpeechTask>();
    task->request = std::make_shared<SpeechRequest>();
    for (int tenth = 0; tenth < static_cast<int>(seconds * 10 + 0.5); ++tenth) {
        auto buffer = std::make_shared<PcmBuffer>();
        buffer->samples.assign(1600, 0);
        task->request->appendAudioSampleBuffer(buffer);
    }
    return task;
}

TEST(SpeechTaskAudio, WaitingAudioIsCountedOnceAfterASplit) {
    struct Case {
        std::string name;
        bool hearsOn;             // the audio ended before the split result reached the core
        double splitSeconds;      // queued for the split task when it ended at a pause
        double nextSeconds;       // queued for the task started after it
        double waitingSeconds;    // for the task served next
        double ownAfterSkipping;  // in its own request, once all but 2 s are skipped
    };
    const Case cases[] = {
        {"the next task hears the carry-over, then its own", false, 6, 4, 10, 2},
        {"the split task hears on to the end of its own audio", true, 12, 0, 12, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TaskAudio audio;
        const auto split = taskHolding(c.splitSeconds);
        audio.add(split);
        ASSERT_EQ(audio.nextTask(), split);
        split->handOff.split();  // as the worker posts the split result
        audio.splitAtPause(split, {});
        std::shared_ptr<SpeechTask> next;
        if (c.hearsOn) {
            split->request->endAudio();
            ASSERT_TRUE(split->handOff.hearOn());
            next = split;
        } else {
            next = taskHolding(c.nextSeconds);
            audio.add(next);
        }
        ASSERT_EQ(audio.nextTask(), next);
        EXPECT_NEAR(audio.waitingSeconds(*next), c.waitingSeconds, 0.01);
        audio.skipOldest(*next, 2);
        EXPECT_NEAR(next->request->queuedSeconds(), c.ownAfterSkipping, 0.01);
        EXPECT_NEAR(audio.waitingSeconds(*next), 2, 0.01);
    }
}

}  // namespace
