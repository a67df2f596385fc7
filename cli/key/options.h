// The command line of quorvel-key.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "command.h"
#include "input.h"

enum class key_command { generate, show_public, derive, encode, decode };
// The NIP-19 texts: the two keys, then the entities.
enum class key_kind { nsec, npub, note, nprofile, nevent, naddr };

struct key_options {
    key_command command = key_command::generate;
    key_kind encoding = key_kind::nsec;  // for encode
    bool with_mnemonic = false;
    std::optional<std::int32_t> account;
    quorvel::cli::input_source input;
    const char *passphrase_path = nullptr;  // null: the empty passphrase
};

// The prefix of each kind, "nsec" to "naddr".
const char *key_kind_name(key_kind kind) noexcept;
// The kind whose prefix is name, in either letter case.
std::optional<key_kind> key_kind_named(std::string_view name) noexcept;

// Reads the arguments, answering --help and --version and reporting any problem.
quorvel::cli::parse_outcome parse_key_options(int argc, char **argv, key_options &options);
