// The Linux main queue: one thread, submission order, delayed work not before its time.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/linux/MainQueue.h"

namespace {

using platform::linuxworld::MainQueue;
using Clock = std::chrono::steady_clock;

TEST(MainQueue, RunsWorkFromManyThreadsOneAtATimeInEachThreadsOrder) {
    MainQueue queue;
    constexpr int threads = 4;
    constexpr int itemsPerThread = 500;
    std::vector<std::vector<int>> seen(threads);
    int running = 0;
    int overlaps = 0;
    int done = 0;
    std::thread::id queueThread;

    std::vector<std::thread> submitters;
    for (int t = 0; t < threads; ++t) {
        submitters.emplace_back([&, t] {
            for (int i = 0; i < itemsPerThread; ++i) {
                queue.post([&, t, i] {
                    if (++running != 1) ++overlaps;
                    EXPECT_EQ(std::this_thread::get_id(), queueThread);
                    seen[t].push_back(i);
                    --running;
                    if (++done == threads * itemsPerThread) queue.stop();
                });
            }
        });
    }
    queueThread = std::this_thread::get_id();
    for (auto& submitter : submitters) submitter.join();
    queue.run();

    EXPECT_EQ(overlaps, 0);
    for (const auto& items : seen) {
        ASSERT_EQ(items.size(), static_cast<std::size_t>(itemsPerThread));
        for (int i = 0; i < itemsPerThread; ++i) EXPECT_EQ(items[i], i);
    }
}

TEST(MainQueue, DelayedWorkRunsOnceDueInOrderOfDueTime) {
    MainQueue queue;
    const auto start = Clock::now();
    std::vector<std::pair<int, double>> ran;
    const auto record = [&](int id) {
        ran.emplace_back(id, std::chrono::duration<double>(Clock::now() - start).count());
    };
    queue.post([&] { record(0); });
    // From another thread, as the grace timer may be armed anywhere. Before the timed work: a
    // thread may take longer than a tenth of a second to start on a busy machine, and the due
    // times are fixed at submission.
    std::thread([&] { queue.postAfter(-1, [&] { record(3); }); }).join();
    // Later work submitted first; far enough apart that a stall between the two submissions
    // does not swap their due times.
    queue.postAfter(0.5, [&] {
        record(2);
        queue.stop();
    });
    queue.postAfter(0.1, [&] { record(1); });
    queue.run();

    ASSERT_EQ(ran.size(), 4u);
    EXPECT_EQ(ran[0].first, 0);
    EXPECT_EQ(ran[1].first, 3);  // a negative delay is no delay
    EXPECT_EQ(ran[2].first, 1);
    EXPECT_GE(ran[2].second, 0.1);
    EXPECT_EQ(ran[3].first, 2);
    EXPECT_GE(ran[3].second, 0.5);
}

}  // namespace
