// The core's worker threads: the counts zq_threads takes and refuses, the threads that really
// run, a failed start, the end with the context, and the chunks of a job each run exactly once.
#include "alloc_failure.hpp"
#include "zq_threads.hpp"

#include <zq.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>

namespace {

// The threads of this process as the system counts them.
int system_threads() {
    int count = 0;
    for ([[maybe_unused]] const auto &entry :
         std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// The system's count once it reads `expected`, or after 2 s: a joined thread may still be
// listed for a moment after its join returns.
int system_threads_settled(int expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int count = system_threads();
    while (count != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = system_threads();
    }
    return count;
}

int processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    return CPU_COUNT(&set);
}

// Every test starts and ends with one thread and no context.
class Threads : public testing::Test {
  protected:
    void SetUp() override {
        reset();
        baseline_ = system_threads_settled(1);
    }
    void TearDown() override { reset(); }

    static void reset() {
        zq::fail_thread_start_after(-1);
        ASSERT_EQ(zq_threads(1), 0);
        zq_destroy_context();
    }

    // The count in use and the workers beside the caller, as the pool and the system see them.
    void expect_threads(int in_use, int running) const {
        EXPECT_EQ(zq_threads_in_use(), in_use);
        EXPECT_EQ(zq::running_workers(), running);
        EXPECT_EQ(system_threads_settled(baseline_ + running), baseline_ + running);
    }

    int baseline_ = 0;
};

TEST_F(Threads, CountsAreResolvedAndCapped) {
    const int all = std::min(processors(), 64);
    const struct {
        int asked, used;
    } cases[] = {{1, 1},     {2, 2},        {3, 3},   {64, 64}, {65, 64},
                 {1000, 64}, {INT_MAX, 64}, {0, all}, {8, 8},   {1, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.asked);
        ASSERT_EQ(zq_threads(c.asked), 0);
        expect_threads(c.used, c.used - 1);
        // More threads than processors would only take turns on them.
        EXPECT_EQ(zq::threads_for_jobs(), std::min(c.used, processors()));
    }
}

TEST_F(Threads, NegativeCountsChangeNothing) {
    ASSERT_EQ(zq_threads(3), 0);
    for (const int n : {-1, -2, -64, INT_MIN}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(zq_threads(n), -1);
        expect_threads(3, 2);
    }
}

TEST_F(Threads, AFailedStartChangesNothing) {
    ASSERT_EQ(zq_threads(3), 0);
    // Two more workers start, the third fails: the two end again.
    zq::fail_thread_start_after(2);
    EXPECT_EQ(zq_threads(8), -1);
    expect_threads(3, 2);
    // The very first start fails.
    ASSERT_EQ(zq_threads(1), 0);
    zq::fail_thread_start_after(0);
    EXPECT_EQ(zq_threads(2), -1);
    expect_threads(1, 0);
    // Fewer threads need no start.
    ASSERT_EQ(zq_threads(6), 0);
    zq::fail_thread_start_after(0);
    EXPECT_EQ(zq_threads(4), 0);
    expect_threads(4, 3);
    zq::fail_thread_start_after(-1);
}

TEST_F(Threads, EndWithTheContextAndStartAgainOnUse) {
    zq_w = 8;
    zq_h = 4;
    ASSERT_EQ(zq_create_context(), 0);
    ASSERT_EQ(zq_threads(4), 0);
    expect_threads(4, 3);
    zq_destroy_context();
    expect_threads(4, 0);
    EXPECT_EQ(zq::ensure_threads(), 4);
    expect_threads(4, 3);

    // When the start on use fails, jobs run on the caller alone until zq_threads is called.
    zq_destroy_context();
    zq::fail_thread_start_after(1);
    EXPECT_EQ(zq::ensure_threads(), 1);
    expect_threads(1, 0);
    EXPECT_EQ(zq::ensure_threads(), 1);
    expect_threads(1, 0);
    ASSERT_EQ(zq_threads(4), 0);
    expect_threads(4, 3);

    // ... or until the context ends.
    zq_destroy_context();
    zq::fail_thread_start_after(0);
    EXPECT_EQ(zq::ensure_threads(), 1);
    zq_destroy_context();
    EXPECT_EQ(zq::ensure_threads(), 4);
    expect_threads(4, 3);
}

TEST_F(Threads, EveryChunkRunsOnceOnAWorkerInUse) {
    for (const int threads : {1, 2, 3, 8, 64}) {
        ASSERT_EQ(zq_threads(threads), 0);
        for (const int64_t chunks : {0, 1, 2, 7, 1000}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, " << chunks << " chunks");
            for (int round = 0; round < 20; ++round) {
                std::vector<std::atomic<int>> runs(static_cast<size_t>(chunks));
                std::atomic<bool> worker_in_range{true};
                zq::parallel_for(chunks, [&](int64_t chunk, int worker) {
                    runs[static_cast<size_t>(chunk)].fetch_add(1);
                    if (worker < 0 || worker >= threads) worker_in_range = false;
                });
                for (const auto &r : runs) ASSERT_EQ(r.load(), 1);
                ASSERT_TRUE(worker_in_range);
            }
        }
    }
}

// Whether a job of `threads` chunks, each waiting until every one of them holds one, finishes
// with all of them met: only as many threads really running at once do.
bool threads_meet(int threads) {
    std::atomic<int> arrived{0};
    std::atomic<bool> all_met{true};
    zq::parallel_for(threads, [&](int64_t, int) {
        arrived.fetch_add(1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (arrived.load() < threads)
            if (std::chrono::steady_clock::now() > deadline) {
                all_met = false;
                return;
            }
    });
    return all_met;
}

TEST_F(Threads, ChunksRunAtTheSameTime) {
    ASSERT_EQ(zq_threads(4), 0);
    EXPECT_TRUE(threads_meet(4));
}

// A job limited to fewer threads runs on the caller and the workers numbered below the limit;
// those it leaves out sleep, and the next job that takes them wakes them.
TEST_F(Threads, AJobRunsOnItsLimitAlone) {
    constexpr int threads = 4;
    ASSERT_EQ(zq_threads(threads), 0);
    for (const int limit : {1, 2, 3}) {
        SCOPED_TRACE(limit);
        for (int round = 0; round < 20; ++round) {
            std::atomic<int> outside{0};
            std::atomic<int> runs{0};
            zq::parallel_for(
                100,
                [&](int64_t, int worker) {
                    runs.fetch_add(1);
                    if (worker >= limit) outside.fetch_add(1);
                },
                limit);
            ASSERT_EQ(runs.load(), 100);
            ASSERT_EQ(outside.load(), 0);
        }
        // Long enough for the workers left out to fall asleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(threads_meet(threads));
    }
}

TEST_F(Threads, WorkersTakeNoSignals) {
    ASSERT_EQ(zq_threads(3), 0);
    std::atomic<int> open_masks{0};
    zq::parallel_for(64, [&](int64_t, int worker) {
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        if (worker != 0)
            for (const int s : {SIGINT, SIGTERM, SIGWINCH, SIGCONT, SIGTSTP, SIGHUP})
                if (!sigismember(&mask, s)) open_masks.fetch_add(1);
    });
    EXPECT_EQ(open_masks.load(), 0);
}

TEST_F(Threads, AJobAllocatesNothing) {
    ASSERT_EQ(zq_threads(8), 0);
    std::vector<int64_t> sums(8);
    const auto job = [&](int64_t chunk, int worker) { sums[static_cast<size_t>(worker)] += chunk; };
    zq::parallel_for(100, job);
    const long before = zq_test::allocation_calls();
    for (int i = 0; i < 100; ++i) zq::parallel_for(100, job);
    EXPECT_EQ(zq_test::allocation_calls(), before);
    int64_t total = 0;
    for (const int64_t s : sums) total += s;
    EXPECT_EQ(total, 101 * (99 * 100 / 2));
}

} // namespace
