// The command line of quorvel-msg.
#pragma once

#include "command.h"

enum class msg_command { encrypt, decrypt };
enum class msg_scheme { nip44, nip04 };

struct msg_options {
    msg_command command = msg_command::encrypt;
    msg_scheme scheme = msg_scheme::nip44;
    const char *key_file = nullptr;  // "-": the first line of standard input
    const char *peer = nullptr;      // --to or --from: an npub or 64 hex digits
};

// Reads the arguments, answering --help and --version and reporting any problem.
quorvel::cli::parse_outcome parse_msg_options(int argc, char **argv, msg_options &options);

// The option that names the other party: "--to" for encrypt, "--from" for decrypt.
const char *peer_option(msg_command command) noexcept;

// "recipient" for encrypt, "sender" for decrypt: whose public key --to or --from gives.
const char *peer_role(msg_command command) noexcept;
