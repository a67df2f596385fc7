// The command line of quorvel-key.
#pragma once

#include <cstdint>
#include <optional>

#include "command.h"
#include "input.h"

enum class key_command { generate, show_public, derive, encode, decode };
enum class key_kind { nsec, npub };

struct key_options {
    key_command command = key_command::generate;
    key_kind encoding = key_kind::nsec;  // for encode
    bool with_mnemonic = false;
    std::optional<std::int32_t> account;
    quorvel::cli::input_source input;
};

// Reads the arguments, answering --help and --version and reporting any problem.
quorvel::cli::parse_outcome parse_key_options(int argc, char **argv, key_options &options);
