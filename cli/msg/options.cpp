#include "options.h"

#include <cstdio>
#include <span>
#include <string_view>

#include "key_input.h"
#include "option_table.h"

namespace {

using quorvel::cli::ParseOutcome;
using quorvel::cli::report_error;

constexpr std::uint32_t kMaxDifficulty = 256;
constexpr std::uint32_t kMaxThreads = 4096;

void print_usage(const char * /*invoked_as*/) {
    std::fputs(
        R"(Usage: quorvel-msg encrypt [--nip04] --key-file PATH [--passphrase-file PATH] --to KEY
       quorvel-msg decrypt [--nip04] --key-file PATH [--passphrase-file PATH] --from KEY
       quorvel-msg dm --key-file PATH [--passphrase-file PATH] --to KEY [--to KEY]...
                      [--subject TEXT] [--pow N] [--threads N] [--no-self-copy]
       quorvel-msg open --key-file PATH [--passphrase-file PATH]

encrypt reads the message on standard input, its exact bytes, and prints the
payload for KEY and a newline. decrypt reads a payload from KEY on standard
input (white space around it ignored) and prints the message exactly, with
nothing added. NIP-44 version 2 unless --nip04 is given.

dm reads a message on standard input and prints its NIP-17 gift wraps (NIP-59),
one compact JSON event per line: one per --to in their order, then your own
copy. Each wrap is signed by a key made for it alone, and with --pow mined to N
bits with that key before it is wiped. open reads gift wraps (one JSON event per
line, or one document) and prints the message of each that opens with your key
as one JSON line; each that does not is an error line.

Options:
)",
        stdout);
    std::fputs(quorvel::cli::kKeyFileHelp, stdout);
    std::fputs(
        R"(  --to KEY              encrypt, dm: a recipient's public key (npub, 64 hex or
                        nostr: URI); dm takes up to 64
  --from KEY            decrypt: the sender's public key (npub or 64 hex)
  --nip04               Use NIP-04 (AES-256-CBC, unauthenticated) instead
  --subject TEXT        dm: the conversation's subject
  --pow N               dm: mine each wrap to N leading zero bits (0 to 256)
  --threads N           dm: mining threads (default: one per processor)
  --no-self-copy        dm: no wrap to yourself
  -h, --help            Show this help message
  --version             Show the version

A message is 1 byte (NIP-04: 0) to 16 MiB, a dm message 1 byte to 1 MiB; a
message holding a NUL byte is refused. open reads at most 64 MiB. From 65536
bytes on, NIP-44 writes the amended NIP's extended length, which nostr-tools
reads and rust-nostr 0.43 does not.
)",
        stdout);
}

constexpr const char *kCommandNames[] = {"encrypt", "decrypt", "dm", "open"};

const char *command_name(MsgCommand command) noexcept {
    return kCommandNames[static_cast<int>(command)];
}

bool read_command(const char *name, MsgCommand &command) noexcept {
    for (const MsgCommand candidate :
         {MsgCommand::encrypt, MsgCommand::decrypt, MsgCommand::dm, MsgCommand::open}) {
        if (std::string_view(name) == command_name(candidate)) {
            command = candidate;
            return true;
        }
    }
    report_error("Unknown command '%s' (encrypt, decrypt, dm or open)",
                 quorvel::cli::ShownText(name).c_str());
    return false;
}

// The commands an option applies to, as a set of bits.
constexpr unsigned bit(MsgCommand command) noexcept {
    return 1U << static_cast<unsigned>(command);
}
constexpr unsigned kPayloadCommands = bit(MsgCommand::encrypt) | bit(MsgCommand::decrypt);

using OptionRule = quorvel::cli::OptionRule<MsgOptions>;

bool take_nip04(const OptionRule &, char *, MsgOptions &options) noexcept {
    options.scheme = MsgScheme::nip04;
    return true;
}

// dm takes many recipients; encrypt and decrypt one peer.
bool take_peer(const OptionRule &rule, char *value, MsgOptions &options) noexcept {
    if (options.command != MsgCommand::dm) {
        return quorvel::cli::take_text_once<&MsgOptions::peer>(rule, value, options);
    }
    if (options.recipient_count == kMaxRecipients) {
        report_error("Too many recipients: --to is given more than %zu times", kMaxRecipients);
        return false;
    }
    options.recipients[options.recipient_count++] = value;
    return true;
}

using quorvel::cli::take_number;
using quorvel::cli::take_text_once;

constexpr OptionRule kRules[] = {
    {"--key-file", true, take_text_once<&MsgOptions::key_file>},
    {"--passphrase-file", true, take_text_once<&MsgOptions::passphrase_file>},
    {"--to", true, take_peer, 0, 0, bit(MsgCommand::encrypt) | bit(MsgCommand::dm)},
    {"--from", true, take_peer, 0, 0, bit(MsgCommand::decrypt)},
    {"--subject", true, take_text_once<&MsgOptions::subject>, 0, 0, bit(MsgCommand::dm)},
    {"--pow", true, take_number<&MsgOptions::pow>, 0, kMaxDifficulty, bit(MsgCommand::dm)},
    {"--threads", true, take_number<&MsgOptions::threads>, 1, kMaxThreads, bit(MsgCommand::dm)},
    {"--nip04", false, take_nip04, 0, 0, kPayloadCommands},
    {"--no-self-copy", false, quorvel::cli::set_flag<&MsgOptions::no_self_copy>, 0, 0,
     bit(MsgCommand::dm)},
};

constexpr quorvel::cli::OptionTable<MsgOptions> kTable{"quorvel-msg", print_usage, kRules};

bool has_required_options(const MsgOptions &options) noexcept {
    if (options.key_file == nullptr) {
        report_error("Missing option '--key-file' (your private key)");
        return false;
    }
    const bool has_peer =
        options.command == MsgCommand::dm ? options.recipient_count > 0 : options.peer != nullptr;
    if (options.command != MsgCommand::open && !has_peer) {
        report_error("Missing option '%s' (the %s's public key)", peer_option(options.command),
                     peer_role(options.command));
        return false;
    }
    return true;
}

}  // namespace

const char *peer_option(MsgCommand command) noexcept {
    return command == MsgCommand::decrypt ? "--from" : "--to";
}

const char *peer_role(MsgCommand command) noexcept {
    return command == MsgCommand::decrypt ? "sender" : "recipient";
}

ParseOutcome parse_msg_options(int argc, char **argv, MsgOptions &options) {
    const std::span<char *const> args = quorvel::cli::arguments(argc, argv);
    if (const auto answered = quorvel::cli::answer_help_or_version(args, kTable, argv[0])) {
        return *answered;
    }
    if (args.empty()) {
        report_error("Missing command (encrypt, decrypt, dm or open)");
        return ParseOutcome::exit_failure;
    }
    if (!read_command(args.front(), options.command) ||
        quorvel::cli::read_options(args.subspan(1), kTable, options, argv[0],
                                   {bit(options.command), command_name(options.command)}) !=
            ParseOutcome::run ||
        !has_required_options(options)) {
        return ParseOutcome::exit_failure;
    }
    return ParseOutcome::run;
}
