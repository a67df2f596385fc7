#include "pow_search.h"

#include <quorvel.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "command.h"

namespace {

using quorvel::CjsonPtr;

// The nonces one search call tries: enough that calls are rare, few enough
// that a stopped run ends soon.
constexpr std::uint64_t kNoncesPerBlock = 10000000;
constexpr unsigned kProgressLogSeconds = 1;

// The run shared by the workers: they take blocks of nonces in turn until one
// of them finds a winner or fails.
class SearchRun {
  public:
    SearchRun(const cJSON *event, const unsigned char *key, unsigned difficulty,
              const MiningLimits &limits)
        : event_(event), key_(key), difficulty_(static_cast<int>(difficulty)), limits_(limits) {}

    void work() {
        const CjsonPtr copy(cJSON_Duplicate(event_, true));
        if (!copy) {
            fail("out of memory");
            return;
        }
        while (!stopped()) {
            nostr_pow_options options = block_options(next_block_++);
            const int status = nostr_add_proof_of_work_with_options(copy.get(), key_, &options);
            if (status == NOSTR_SUCCESS) {
                win(copy.get());
                return;
            }
            const bool block_used_up =
                status == NOSTR_ERROR_CRYPTO_FAILED && options.attempts == kNoncesPerBlock;
            if (!block_used_up && !stopped() && past_deadline()) {
                fail(kTimedOut);
                return;
            }
            if (!block_used_up && !stopped()) {
                fail(status == NOSTR_ERROR_MEMORY_FAILED   ? "out of memory"
                     : status == NOSTR_ERROR_INVALID_INPUT ? "the event cannot be mined"
                                                           : "the event could not be signed");
                return;
            }
        }
    }

    // The winner, or none after reporting why, unless the deadline came first.
    MinedEvent result() {
        if (!winner_ && failure_ != kTimedOut) {
            quorvel::cli::report_error("Mining failed: %s", failure_ ? failure_ : "no winner");
        }
        return {std::move(winner_), !winner_ && failure_ == kTimedOut};
    }

  private:
    static constexpr const char *kTimedOut = "timed out";

    bool past_deadline() const {
        return limits_.deadline != 0 && std::time(nullptr) >= limits_.deadline;
    }

    bool stopped() { return std::atomic_ref<int>(stop_).load() != 0; }

    nostr_pow_options block_options(std::uint64_t block) {
        nostr_pow_options options{};
        options.target_difficulty = difficulty_;
        options.start_nonce = block * kNoncesPerBlock;
        options.max_attempts = kNoncesPerBlock;
        // The blocks are offsets from one base, the same for every call of this event.
        options.nonce_placement = 1;
        options.stop = &stop_;
        options.progress_log_seconds = kProgressLogSeconds;
        options.log_path = limits_.log_path;
        options.deadline = limits_.deadline;
        return options;
    }

    void win(cJSON *event) {
        const std::lock_guard lock(mutex_);
        if (!winner_ && failure_ == nullptr) {
            winner_.reset(cJSON_Duplicate(event, true));
            failure_ = winner_ ? nullptr : "out of memory";
        }
        std::atomic_ref<int>(stop_).store(1);
    }

    void fail(const char *why) {
        const std::lock_guard lock(mutex_);
        if (!winner_ && failure_ == nullptr) {
            failure_ = why;
        }
        std::atomic_ref<int>(stop_).store(1);
    }

    const cJSON *event_;
    const unsigned char *key_;
    int difficulty_;
    const MiningLimits &limits_;
    alignas(std::atomic_ref<int>::required_alignment) int stop_ = 0;
    std::atomic<std::uint64_t> next_block_{0};
    std::mutex mutex_;
    CjsonPtr winner_;
    const char *failure_ = nullptr;
};

// Difficulty 0 asks for no search: the event is signed as it is.
CjsonPtr sign_as_is(const cJSON *event, const unsigned char *key) {
    const cJSON *kind = cJSON_GetObjectItemCaseSensitive(event, "kind");
    const cJSON *content = cJSON_GetObjectItemCaseSensitive(event, "content");
    const cJSON *tags = cJSON_GetObjectItemCaseSensitive(event, "tags");
    CjsonPtr SignedEvent(nostr_create_and_sign_event(static_cast<int>(cJSON_GetNumberValue(kind)),
                                                     cJSON_GetStringValue(content), tags, key, 0));
    if (!SignedEvent) {
        quorvel::cli::report_error("Mining failed: the event could not be signed");
    }
    return SignedEvent;
}

}  // namespace

MinedEvent mine_event(const cJSON *event, const quorvel::cli::PrivateKey &key, unsigned difficulty,
                      const MiningLimits &limits) {
    if (difficulty == 0) {
        return {sign_as_is(event, key.data())};
    }
    SearchRun run(event, key.data(), difficulty, limits);
    {
        std::vector<std::jthread> workers;
        for (unsigned i = 0; i < limits.threads; ++i) {
            workers.emplace_back([&run] { run.work(); });
        }
    }
    return run.result();
}
