// The command line of quorvel-msg.
#pragma once

#include "command.h"

enum class MsgCommand { encrypt, decrypt };
enum class MsgScheme { nip44, nip04 };

struct MsgOptions {
    MsgCommand command = MsgCommand::encrypt;
    MsgScheme scheme = MsgScheme::nip44;
    const char *key_file = nullptr;         // "-": the first line of standard input
    const char *peer = nullptr;             // --to or --from: an npub or 64 hex digits
    const char *passphrase_file = nullptr;  // for a key that is an ncryptsec
};

// Reads the arguments, answering --help and --version and reporting any problem.
quorvel::cli::ParseOutcome parse_msg_options(int argc, char **argv, MsgOptions &options);

// The option that names the other party: "--to" for encrypt, "--from" for decrypt.
const char *peer_option(MsgCommand command) noexcept;

// "recipient" for encrypt, "sender" for decrypt: whose public key --to or --from gives.
const char *peer_role(MsgCommand command) noexcept;
