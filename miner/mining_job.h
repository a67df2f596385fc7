// The record shared by the main thread and the workers of one mining run.
#pragma once

#include <cjson/cJSON.h>
#include <pthread.h>
#include <quorvel.h>

#include <atomic>
#include <cstdint>

#include "shard.h"

enum MiningState : std::int32_t {
    MINING_RUNNING = 0,
    MINING_FOUND = 1,
    MINING_TIMED_OUT = -1,
    MINING_START_FAILED = -2,
    // A search failed for a reason retrying cannot mend; failure says which.
    MINING_FAILED = -4,
    // SIGINT or SIGTERM: the workers stop and nothing is printed.
    MINING_INTERRUPTED = -5,
};

struct mining_job {
    // Read by every worker's search while the run lasts; the winner's members join it after.
    cJSON *event = nullptr;
    unsigned char private_key[32] = {};
    // Mined for public_key alone, the event left for its holder to sign.
    bool leave_unsigned = false;
    unsigned char public_key[32] = {};
    // One line of JSON rather than the indented print.
    bool compact = false;
    // The progress file in the place of debug.log ("" for none), or null.
    const char *log_path = nullptr;
    // The event's own created_at rather than the clock's.
    bool keep_created_at = false;
    std::int32_t difficulty = 0;
    // Read without the mutex between search calls; changed only under it.
    std::atomic<std::int32_t> state{MINING_RUNNING};
    // The winner as its search handed it over; once the workers are joined, the event with its
    // members, which is printed.
    cJSON *result = nullptr;
    // Prepared once by the run for every worker.
    nostr_pow_search *search = nullptr;
    pthread_mutex_t mutex{};
    pthread_cond_t cond{};
    std::int64_t start_time = 0;
    std::int32_t timeout_seconds = 0;
    std::int32_t thread_count = 0;
    // This copy's share of the nonces when several run at once.
    Shard shard;
    // Set under the mutex once every worker has been created (or one could not
    // be); until then the workers wait.
    bool workers_released = false;
    // What ended a MINING_FAILED run, for its "Error: " line.
    const char *failure = nullptr;
    // Set, with the builtin atomics, once state leaves MINING_RUNNING, so that
    // searches end within their next 10000 attempts instead of at their limit.
    int stop_search = 0;
    // Every worker's attempts and the best difficulty any found, updated with
    // the builtin atomics as they search, for the status line and the interruption.
    std::uint64_t attempts_seen = 0;
    int best_seen = 0;
    // The signal that interrupted the run.
    int signal_number = 0;
    // Hands each worker its own share of the nonces.
    std::atomic<std::int32_t> next_worker_index{0};
};
