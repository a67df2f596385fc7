// The command line of the miner.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "command.h"
#include "internal/secure.h"

struct MinerOptions {
    std::int32_t difficulty = -1;
    std::optional<quorvel::SecretString> key_text;
    std::int32_t thread_count = -1;
    std::optional<std::string> event_path;
    std::int32_t timeout_minutes = 0;
};

// Reads the options, reporting any problem on standard error. The key's
// argument is overwritten in place once copied, so it leaves the process list.
quorvel::cli::ParseOutcome parse_options(int argc, char **argv, MinerOptions &options);
