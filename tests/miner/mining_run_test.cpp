// The mining run driven in-process, where its job record and thread seam can be reached.
#include <gtest/gtest.h>
#include <pthread.h>
#include <quorvel.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/leading_zeros.h"
#include "fixtures.h"
#include "mining_job.h"
#include "mining_report.h"
#include "vectors.h"

namespace {

using quorvel::CjsonPtr;
using quorvel::CjsonText;

struct RunOutput {
    int status;
    std::string out;
    std::string err;
};

class MiningRunTest : public quorvel::test::WorkingDirTest {
  protected:
    void TearDown() override {
        cJSON_Delete(job_.event);
        cJSON_Delete(job_.result);
        job_.event = job_.result = nullptr;
        WorkingDirTest::TearDown();
    }

    void fill_job(const char *event_json, int threads, int difficulty, int timeout_seconds) {
        job_.event = cJSON_Parse(event_json);
        ASSERT_NE(job_.event, nullptr);
        std::memcpy(job_.private_key, key_.data(), key_.size());
        job_.thread_count = threads;
        job_.difficulty = difficulty;
        job_.timeout_seconds = timeout_seconds;
    }

    RunOutput run(ThreadStarter start_thread = pthread_create) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = mine_and_print(job_, false, start_thread);
        std::string out = testing::internal::GetCapturedStdout();
        return {status, std::move(out), testing::internal::GetCapturedStderr()};
    }

    const std::array<unsigned char, 32> key_ = quorvel::test::small_key(7);
    mining_job job_;
};

constexpr const char *kEvent = R"({"kind":1,"created_at":1,"tags":[["t","x"]],"content":"run"})";

// The starter below refuses workers from this index on, like a system out of threads.
std::atomic<int> g_fail_at{0};
std::atomic<int> g_started{0};
std::atomic<int> g_finished{0};
std::atomic<bool> g_given_miner_thread{true};

void *lingering_worker(void *job) {
    miner_thread(job);
    // Gives a run that forgot to join time to return before this is counted.
    usleep(50000);
    g_finished.fetch_add(1);
    return nullptr;
}

int start_some_workers(pthread_t *thread, const pthread_attr_t *attr, void *(*routine)(void *),
                       void *arg) {
    if (routine != miner_thread) {
        g_given_miner_thread = false;
    }
    if (g_started.load() == g_fail_at.load()) {
        // Time enough for a worker that did not wait for the others to search.
        usleep(100000);
        return EAGAIN;
    }
    g_started.fetch_add(1);
    return pthread_create(thread, attr, lingering_worker, arg);
}

class FailedStartTest : public MiningRunTest, public testing::WithParamInterface<int> {};

TEST_P(FailedStartTest, JoinsStartedWorkersAndFails) {
    const int fail_at = GetParam();
    g_fail_at = fail_at;
    g_started = 0;
    g_finished = 0;
    g_given_miner_thread = true;
    fill_job(kEvent, 3, 4, 0);

    const RunOutput output = run(start_some_workers);

    EXPECT_EQ(output.status, 1);
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.err, "Error: Failed to create thread " + std::to_string(fail_at) +
                              "\nError: Mining failed\n");
    EXPECT_EQ(g_started.load(), fail_at);
    EXPECT_EQ(g_finished.load(), fail_at);
    EXPECT_TRUE(g_given_miner_thread.load());
    EXPECT_EQ(job_.state.load(), MINING_START_FAILED);
    // The workers that started never searched: none has logged.
    EXPECT_FALSE(debug_log_exists());
}

INSTANTIATE_TEST_SUITE_P(FailingWorker, FailedStartTest, testing::Values(0, 2),
                         [](const testing::TestParamInfo<int> &entry) {
                             return "Thread" + std::to_string(entry.param) + "FailsToStart";
                         });

// However long the time limit, retrying cannot make such an event acceptable.
TEST_F(MiningRunTest, EventNoSearchAcceptsFailsAtOnce) {
    fill_job(R"({"kind":1,"created_at":1,"content":"x"})", 2, 8, 3600);

    const RunOutput output = run();

    EXPECT_EQ(output.status, 1);
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.err, "Error: Mining failed: the event cannot be mined\n");
    EXPECT_EQ(job_.state.load(), MINING_FAILED);
    EXPECT_EQ(job_.result, nullptr);
    // The search refuses such an event before it logs anything.
    EXPECT_FALSE(debug_log_exists());
}

TEST_F(MiningRunTest, SeveralWorkersPublishOneResult) {
    fill_job(kEvent, 3, 8, 0);
    const CjsonPtr input(cJSON_Duplicate(job_.event, true));

    const RunOutput output = run();

    EXPECT_EQ(output.status, 0);
    EXPECT_EQ(output.err, "");
    EXPECT_EQ(job_.state.load(), MINING_FOUND);
    ASSERT_NE(job_.result, nullptr);
    const CjsonText printed(cJSON_Print(job_.result));
    EXPECT_EQ(output.out, std::string(printed.get()) + "\n");
    // The winner joined the job's own event, which became the result: nothing was copied.
    EXPECT_EQ(job_.event, nullptr);
    EXPECT_TRUE(cJSON_Compare(cJSON_GetObjectItem(job_.result, "content"),
                              cJSON_GetObjectItem(input.get(), "content"), true));
    EXPECT_TRUE(quorvel::test::event_verifies(job_.result, key_.data()));
    const std::vector<unsigned char> id =
        quorvel::test::from_hex(quorvel::test::json_string(job_.result, "id"));
    ASSERT_EQ(id.size(), 32U);
    EXPECT_GE(quorvel::count_leading_zero_bits(std::span<const unsigned char, 32>(id.data(), 32)),
              8);
}

}  // namespace
