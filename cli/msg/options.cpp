/*
 * Turns the arguments of quorvel-msg into a MsgOptions, or reports the first problem and stops.
 * parse_msg_options answers requests for help or the version, then reads the command, then the
 * options. That order matters, because options.command decides which of --to and --from is
 * accepted. The values stored are pointers into argv, not copies, so argv has to outlive the
 * options.
 */
#include "options.h"

#include <cstdio>
#include <span>
#include <string_view>

#include "key_input.h"

namespace {

using quorvel::cli::ParseOutcome;
using quorvel::cli::report_error;

// Written in three parts because the help on the key file is shared text from key_input.h; the
// first part ends with the "Options:" heading it goes under.
void print_usage() {
    std::fputs(
        R"(Usage: quorvel-msg encrypt [--nip04] --key-file PATH [--passphrase-file PATH] --to KEY
       quorvel-msg decrypt [--nip04] --key-file PATH [--passphrase-file PATH] --from KEY

encrypt reads the message on standard input, its exact bytes, and prints the
payload for KEY and a newline. decrypt reads a payload from KEY on standard
input (white space around it ignored) and prints the message exactly, with
nothing added. NIP-44 version 2 unless --nip04 is given.

Options:
)",
        stdout);
    std::fputs(quorvel::cli::kKeyFileHelp, stdout);
    std::fputs(
        R"(  --to KEY              encrypt: the recipient's public key (npub or 64 hex)
  --from KEY            decrypt: the sender's public key (npub or 64 hex)
  --nip04               Use NIP-04 (AES-256-CBC, unauthenticated) instead
  -h, --help            Show this help message
  --version             Show the version

A NIP-44 message is 1 to 65535 bytes; a message holding a NUL byte is refused.
)",
        stdout);
}

const char *command_name(MsgCommand command) noexcept {
    return command == MsgCommand::encrypt ? "encrypt" : "decrypt";
}

MsgCommand other(MsgCommand command) noexcept {
    return command == MsgCommand::encrypt ? MsgCommand::decrypt : MsgCommand::encrypt;
}

// Compares with what command_name returns, so the words accepted here are the ones other messages
// show for a command. command is left alone when no name matches.
bool read_command(const char *name, MsgCommand &command) noexcept {
    for (const MsgCommand candidate : {MsgCommand::encrypt, MsgCommand::decrypt}) {
        if (std::string_view(name) == command_name(candidate)) {
            command = candidate;
            return true;
        }
    }
    report_error("Unknown command '%s' (encrypt or decrypt)",
                 quorvel::cli::ShownText(name).c_str());
    return false;
}

// The option that takes args[i + 1] as its value, or null after reporting why there is none.
const char **value_slot(const char *name, MsgOptions &options) noexcept {
    const std::string_view arg = name;
    if (arg == "--key-file") {
        return &options.key_file;
    }
    if (arg == "--passphrase-file") {
        return &options.passphrase_file;
    }
    // encrypt takes --to and decrypt takes --from; the other one is a known option given to the
    // wrong command and gets its own message below.
    if (arg == peer_option(options.command)) {
        return &options.peer;
    }
    if (arg == peer_option(other(options.command))) {
        report_error("Option '%s' does not apply to '%s'", name, command_name(options.command));
    } else {
        report_error(arg.starts_with('-') ? "Unknown option '%s'" : "Unexpected argument '%s'",
                     quorvel::cli::ShownText(arg).c_str());
    }
    return nullptr;
}

// Requires options.command to be set. What follows an option is taken as its value whatever it
// looks like: in "--to --nip04" the peer becomes "--nip04" and the scheme stays as it was.
bool read_options(std::span<char *const> args, MsgOptions &options) noexcept {
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The one option without a value, so it is handled before value_slot; giving it twice
        // changes nothing.
        if (std::string_view(args[i]) == "--nip04") {
            options.scheme = MsgScheme::nip04;
            continue;
        }
        const char **slot = value_slot(args[i], options);
        if (slot == nullptr) {
            return false;
        }
        if (i + 1 == args.size()) {
            report_error("Option '%s' needs a value", args[i]);
            return false;
        }
        // A second key would leave it unclear which one was used.
        if (*slot != nullptr) {
            report_error("Option '%s' is given twice", args[i]);
            return false;
        }
        *slot = args[++i];
    }
    // Checked after the loop, so the options may come in any order.
    if (options.key_file == nullptr) {
        report_error("Missing option '--key-file' (your private key)");
        return false;
    }
    if (options.peer == nullptr) {
        report_error("Missing option '%s' (the %s's public key)", peer_option(options.command),
                     peer_role(options.command));
        return false;
    }
    return true;
}

}  // namespace

const char *peer_option(MsgCommand command) noexcept {
    return command == MsgCommand::encrypt ? "--to" : "--from";
}

const char *peer_role(MsgCommand command) noexcept {
    return command == MsgCommand::encrypt ? "recipient" : "sender";
}

ParseOutcome parse_msg_options(int argc, char **argv, MsgOptions &options) {
    const std::span<char *const> args = quorvel::cli::arguments(argc, argv);
    if (const auto answered =
            quorvel::cli::answer_help_or_version(args, "quorvel-msg", print_usage)) {
        return *answered;
    }
    // front and subspan(1) below need at least one argument.
    if (args.empty()) {
        report_error("Missing command (encrypt or decrypt)");
        return ParseOutcome::exit_failure;
    }
    // read_command has to run first, as read_options depends on options.command; the short circuit
    // skips the options when the command is unknown.
    if (!read_command(args.front(), options.command) || !read_options(args.subspan(1), options)) {
        return ParseOutcome::exit_failure;
    }
    return ParseOutcome::run;
}
