// OpenBLAS, opened by name, never uses more threads than the cores this thread may run on.
#include <gtest/gtest.h>
#include <sched.h>

#include <string>

#include "platform/linux/speech/engines/whisper/Blas.h"

using namespace platform::linuxworld::whisper;

// Both the affinity and the BLAS thread count outlive a test body, so the test puts back what it
// changed before it ends.
TEST(WhisperBlas, ThreadsAreBoundedByTheCoresThisProcessMayUse) {
    const auto* blas = blasLibrary();
    ASSERT_TRUE(blas) << "libopenblas.so.0";
    EXPECT_FALSE(std::string(blas->openblas_get_corename()).empty());
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    const int cores = CPU_COUNT(&all);
#if defined(__SANITIZE_THREAD__)
    const int most = 1;
#else
    const int most = 2;
#endif
    // The bound is the smaller of the build's default and the allowed cores: with 8 cores it is 2,
    // or 1 under ThreadSanitizer.
    EXPECT_EQ(limitBlasThreads(), std::min(most, cores));
    EXPECT_EQ(blas->openblas_get_num_threads(), std::min(most, cores));
    // An explicit count replaces the default of two but not the core bound: with 8 cores, 64
    // becomes 8. Zero is raised to one.
    EXPECT_EQ(limitBlasThreads(64), std::min(most == 1 ? 1 : 64, cores));
    EXPECT_EQ(limitBlasThreads(0), 1);

    cpu_set_t one;
    CPU_ZERO(&one);
    // The core is picked from the allowed set, since CPU 0 may lie outside it.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(limitBlasThreads(), 1);
    EXPECT_EQ(blas->openblas_get_num_threads(), 1);
    // The mask is widened first, because the limit is worked out from the affinity at the time of
    // the call.
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
    limitBlasThreads();
}

TEST(WhisperBlas, ThreadsWithinAScopeComeBackAfterIt) {
    const auto* blas = blasLibrary();
    ASSERT_TRUE(blas) << "libopenblas.so.0";
    const int before = limitBlasThreads();
    {
        const BlasThreadsWithin one(1);
        EXPECT_EQ(blas->openblas_get_num_threads(), 1);
        {
            // Nested, and bounded as limitBlasThreads bounds the count.
            const BlasThreadsWithin many(64);
            cpu_set_t all;
            ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
#if defined(__SANITIZE_THREAD__)
            EXPECT_EQ(blas->openblas_get_num_threads(), 1);
#else
            EXPECT_EQ(blas->openblas_get_num_threads(), std::min(64, CPU_COUNT(&all)));
#endif
        }
        // The inner scope gives back the outer scope's 1, not the count from before both.
        EXPECT_EQ(blas->openblas_get_num_threads(), 1);
    }
    EXPECT_EQ(blas->openblas_get_num_threads(), before);
}
