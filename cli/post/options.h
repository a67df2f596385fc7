// The command line of quorvel-post.
#pragma once

#include <cstdint>
#include <vector>

#include "command.h"
#include "relay_url.h"

struct PostOptions {
    std::vector<quorvel::relay::RelayUrl> relays;
    const char *key_file = nullptr;         // none: the event is published as it is
    const char *passphrase_file = nullptr;  // for a key file that holds an ncryptsec
    std::uint32_t pow = 0;
    std::uint32_t max_pow = 32;
    std::uint32_t threads = 0;  // 0: one per processor
    std::uint32_t timeout_seconds = 10;
    std::uint32_t mine_timeout_seconds = 0;  // 0: mining has no time limit
    const char *debug_log = nullptr;         // none: mining progress goes nowhere
    const char *ca_file = nullptr;
    const char *event_path = nullptr;  // none: standard input
};

// Reads the options, reporting any problem (and the usage) on standard error.
quorvel::cli::ParseOutcome parse_post_options(int argc, char **argv, PostOptions &options);
