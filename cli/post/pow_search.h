// Mining an event on several threads at once, through the library's search.
#pragma once

#include <cjson/cJSON.h>

#include <cstdint>

#include "internal/cjson_owner.h"
#include "key_bytes.h"

struct MiningLimits {
    unsigned threads = 1;
    std::int64_t deadline = 0;  // seconds since the epoch when mining stops; 0: none
    const char *log_path = "";  // the progress file; "" logs nothing
};

struct MinedEvent {
    quorvel::CjsonPtr event;
    bool timed_out = false;  // the deadline came first; nothing was reported
};

// The event signed with key, its id with at least difficulty leading zero
// bits (0: signed as it is, no nonce tag), created_at the time of signing.
// No event after reporting why ("Error: Mining failed: ..."), or timed out.
MinedEvent mine_event(const cJSON *event, const quorvel::cli::PrivateKey &key, unsigned difficulty,
                      const MiningLimits &limits);
