// The command line of quorvel-key.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "command.h"
#include "input.h"

enum class KeyCommand { generate, show_public, derive, encode, decode };
// The NIP-19 texts: the two keys, then the entities.
enum class KeyKind { nsec, npub, note, nprofile, nevent, naddr };

struct KeyOptions {
    KeyCommand command = KeyCommand::generate;
    KeyKind encoding = KeyKind::nsec;  // for encode
    bool with_mnemonic = false;
    std::optional<std::int32_t> account;
    quorvel::cli::InputSource input;
    const char *passphrase_path = nullptr;  // null: the empty passphrase
};

// The prefix of each kind, "nsec" to "naddr".
const char *key_kind_name(KeyKind kind) noexcept;
// The kind whose prefix is name, in either letter case.
std::optional<KeyKind> key_kind_named(std::string_view name) noexcept;

// Reads the arguments, answering --help and --version and reporting any problem.
quorvel::cli::ParseOutcome parse_key_options(int argc, char **argv, KeyOptions &options);
