// The command line of quorvel-msg.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "command.h"

enum class MsgCommand { encrypt, decrypt, dm, open };
enum class MsgScheme { nip44, nip04 };

// Recipients of one private message at most, each given with its own --to.
inline constexpr std::size_t kMaxRecipients = 64;

struct MsgOptions {
    MsgCommand command = MsgCommand::encrypt;
    MsgScheme scheme = MsgScheme::nip44;
    const char *key_file = nullptr;         // "-": the first line of standard input
    const char *peer = nullptr;             // --to or --from: an npub or 64 hex digits
    const char *passphrase_file = nullptr;  // for a key that is an ncryptsec
    // dm: every --to in its order, the subject, the wraps' difficulty and the search's threads
    // (0: one per processor); the sender's own copy unless no_self_copy.
    std::array<const char *, kMaxRecipients> recipients{};
    std::size_t recipient_count = 0;
    const char *subject = nullptr;
    std::uint32_t pow = 0;
    std::uint32_t threads = 0;
    bool no_self_copy = false;
};

// Reads the arguments, answering --help and --version and reporting any problem.
quorvel::cli::ParseOutcome parse_msg_options(int argc, char **argv, MsgOptions &options);

// The option that names the other party: "--to" for encrypt and dm, "--from" for decrypt.
const char *peer_option(MsgCommand command) noexcept;

// "recipient" for encrypt and dm, "sender" for decrypt: whose public key --to or --from gives.
const char *peer_role(MsgCommand command) noexcept;
