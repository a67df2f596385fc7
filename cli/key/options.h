// The command line of quorvel-key.
#pragma once

#include <quorvel.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "command.h"
#include "input.h"

enum class KeyCommand {
    generate,
    show_public,
    derive,
    encode,
    decode,
    encrypt,
    decrypt,
    mine,
    tweak
};
// The NIP-19 texts: the two keys, then the entities.
enum class KeyKind { nsec, npub, note, nprofile, nevent, naddr };

struct KeyOptions {
    KeyCommand command = KeyCommand::generate;
    KeyKind encoding = KeyKind::nsec;  // for encode
    bool with_mnemonic = false;
    std::optional<std::int32_t> account;
    quorvel::cli::InputSource input;
    // Null: the empty BIP-39 passphrase, or an encrypted key's asked for on the terminal.
    const char *passphrase_path = nullptr;
    int log_n = NOSTR_NCRYPTSEC_MIN_LOG_N;  // for encrypt
    // For mine: the pattern (checked as it is read), the search, and whose key it is for.
    int zero_bits = 0;
    const char *prefix = nullptr;
    std::uint32_t thread_count = 0;  // 0: one per processor
    std::uint32_t timeout_seconds = 0;
    const char *for_key = nullptr;
    bool progress = false;
    // For tweak: its text as mine prints it.
    const char *tweak = nullptr;
};

// The prefix of each kind, "nsec" to "naddr".
const char *key_kind_name(KeyKind kind) noexcept;
// The kind whose prefix is name, in either letter case.
std::optional<KeyKind> key_kind_named(std::string_view name) noexcept;

// Reads the arguments, answering --help and --version and reporting any problem.
quorvel::cli::ParseOutcome parse_key_options(int argc, char **argv, KeyOptions &options);
