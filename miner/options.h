// The command line of the miner.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "command.h"
#include "internal/secure.h"
#include "shard.h"

struct MinerOptions {
    std::int32_t difficulty = -1;
    // Exactly one of the three keys is given: -nsec, --key-file or --pubkey.
    std::optional<quorvel::SecretString> key_text;
    std::optional<std::string> key_file;  // "-": the first line of standard input
    std::optional<std::string> public_key_text;
    std::optional<std::string> passphrase_file;  // for a key that is an ncryptsec
    std::int32_t thread_count = -1;
    std::optional<std::string> event_path;  // none (or "-" given): standard input
    std::int32_t timeout_minutes = 0;
    std::optional<std::string> debug_log;   // the progress file; "none": no file
    std::optional<std::string> shard_text;  // "K/N", read into shard
    Shard shard;
    bool compact = false;
    bool keep_created_at = false;
    bool progress = false;  // the status line even when standard error is no terminal
    // --version answered: its line on standard output must still be delivered.
    bool version_printed = false;
};

// Reads the options, reporting any problem on standard error. The key's
// argument is overwritten in place once copied, so it leaves the process list.
quorvel::cli::ParseOutcome parse_options(int argc, char **argv, MinerOptions &options);
