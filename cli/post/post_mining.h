// quorvel-post's mining: quorvel-mine's run, with the status line on a terminal and the stop
// signals watched as quorvel-mine watches them.
#pragma once

#include <cjson/cJSON.h>

#include <cstdint>
#include <optional>

#include "internal/cjson_owner.h"
#include "key_bytes.h"

struct MiningLimits {
    unsigned threads = 1;
    std::uint32_t timeout_seconds = 0;  // of mining, from the run's start; 0: none
    const char *log_path = "";          // the progress file; "" logs nothing
};

struct MinedEvent {
    quorvel::CjsonPtr event;
    bool timed_out = false;  // the time limit came first; nothing was reported
    // Set, once its lines are written, when the command must end with this status: a failure,
    // or the signal that interrupted the run.
    std::optional<int> exit_status;
};

// A copy of event signed with key, its id with at least difficulty leading zero bits (0: signed
// as it is, no nonce tag), created_at the time of signing.
MinedEvent mine_event(const cJSON *event, const quorvel::cli::PrivateKey &key, unsigned difficulty,
                      const MiningLimits &limits);
