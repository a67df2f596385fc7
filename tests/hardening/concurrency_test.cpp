// Threads at once: mining workers that all succeed together, and the library's
// reentrant operations called from several threads. Run under the thread
// sanitizer by scripts/test-sanitizers.sh.
#include <gtest/gtest.h>
#include <quorvel.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "internal/cjson_owner.h"
#include "mining_job.h"
#include "mining_report.h"

namespace {

using quorvel::CjsonPtr;
using quorvel::CjsonText;
using quorvel::test::small_key;

constexpr int kThreads = 8;
const std::array<unsigned char, 32> kKey = small_key(11);
const std::array<unsigned char, 32> kPeerKey = small_key(13);
constexpr const char *kEvent = R"({"kind":1,"created_at":1,"tags":[["t","race"]],"content":"c"})";

std::string printed(const cJSON *item) {
    const CjsonText text(cJSON_PrintUnformatted(item));
    return text ? text.get() : "";
}

class ConcurrencyTest : public quorvel::test::WorkingDirTest {};

// At difficulty 1 every worker succeeds within a few attempts, so their
// successes meet at the lock; one is taken and the rest are dropped.
TEST_F(ConcurrencyTest, WorkersSucceedingTogetherPublishOneResult) {
    mining_job job;
    job.event = cJSON_Parse(kEvent);
    ASSERT_NE(job.event, nullptr);
    std::memcpy(job.private_key, kKey.data(), kKey.size());
    job.thread_count = kThreads;
    job.difficulty = 1;

    testing::internal::CaptureStdout();
    const int status = mine_and_print(job, false);
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(status, 0);
    EXPECT_EQ(job.state.load(), MINING_FOUND);
    ASSERT_NE(job.result, nullptr);
    const CjsonText result(cJSON_Print(job.result));
    EXPECT_EQ(out, std::string(result.get()) + "\n");
    EXPECT_TRUE(quorvel::test::event_verifies(job.result, kKey.data()));
    cJSON_Delete(job.event);
    cJSON_Delete(job.result);
}

// What one thread computes: a signed event, a mined event and two message
// round trips, from fixed inputs so every thread must get the same.
struct Work {
    std::string signed_event;
    bool mined = false;
    std::string nip44_payload;
    std::string nip44_text;
    std::string nip04_text;
};

Work do_work() {
    Work work;
    const std::array<unsigned char, 32> peer = quorvel::test::public_key_of(kPeerKey);
    const std::array<unsigned char, 32> own = quorvel::test::public_key_of(kKey);

    const CjsonPtr tags(cJSON_CreateArray());
    const CjsonPtr event(nostr_create_and_sign_event(1, "same", tags.get(), kKey.data(), 1000));
    work.signed_event = printed(event.get());

    // Built rather than parsed: cJSON's parser is not safe on several threads.
    CjsonPtr mined(cJSON_CreateObject());
    cJSON_AddNumberToObject(mined.get(), "kind", 1);
    cJSON_AddStringToObject(mined.get(), "content", "mine");
    cJSON_AddNumberToObject(mined.get(), "created_at", 1);
    cJSON_AddItemToObject(mined.get(), "tags", cJSON_CreateArray());
    // The winning nonce depends on the clock's second, so the result is checked, not compared.
    const bool found =
        nostr_add_proof_of_work(mined.get(), kKey.data(), 8, nullptr, nullptr) == NOSTR_SUCCESS;
    const char *id = cJSON_GetStringValue(cJSON_GetObjectItem(mined.get(), "id"));
    work.mined = found && id != nullptr && std::string_view(id).starts_with("00") &&
                 quorvel::test::event_verifies(mined.get(), kKey.data());

    std::array<unsigned char, 32> nonce{};
    nonce[0] = 7;
    char payload[256] = {};
    char text[64] = {};
    if (nostr_nip44_encrypt_with_nonce(kKey.data(), peer.data(), "in parallel", nonce.data(),
                                       payload, sizeof payload) == NOSTR_SUCCESS &&
        nostr_nip44_decrypt(kPeerKey.data(), own.data(), payload, text, sizeof text) ==
            NOSTR_SUCCESS) {
        work.nip44_payload = payload;
        work.nip44_text = text;
    }
    char nip04[256] = {};
    char nip04_text[64] = {};
    if (nostr_nip04_encrypt(kKey.data(), peer.data(), "in parallel", nip04, sizeof nip04) ==
            NOSTR_SUCCESS &&
        nostr_nip04_decrypt(kPeerKey.data(), own.data(), nip04, nip04_text, sizeof nip04_text) ==
            NOSTR_SUCCESS) {
        work.nip04_text = nip04_text;
    }
    return work;
}

TEST_F(ConcurrencyTest, ReentrantOperationsAgreeAcrossThreads) {
    const Work expected = do_work();
    ASSERT_TRUE(expected.mined);
    ASSERT_EQ(expected.nip44_text, "in parallel");
    ASSERT_EQ(expected.nip04_text, "in parallel");

    std::vector<Work> results(kThreads);
    std::vector<std::thread> threads;
    for (Work &result : results) {
        threads.emplace_back([&result] { result = do_work(); });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    for (const Work &result : results) {
        EXPECT_EQ(result.signed_event, expected.signed_event);
        EXPECT_TRUE(result.mined);
        EXPECT_EQ(result.nip44_payload, expected.nip44_payload);
        EXPECT_EQ(result.nip44_text, expected.nip44_text);
        EXPECT_EQ(result.nip04_text, expected.nip04_text);
    }
}

}  // namespace
