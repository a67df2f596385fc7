#include "options.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "usage.h"

namespace {

using quorvel::cli::ParseOutcome;
using quorvel::cli::report_error;

enum CommandFlags : unsigned {
    kReadsInput = 1,
    kTakesAccount = 2,
    kTakesMnemonic = 4,
    kTakesPassphrase = 8,
    kReadsSecret = 16,  // a private key or a mnemonic
    kTakesLogN = 32,
    kMines = 64,
    kTakesTweak = 128
};

struct CommandEntry {
    std::string_view name;
    KeyCommand command;
    unsigned accepts;
};

constexpr CommandEntry kCommands[] = {
    {"generate", KeyCommand::generate, kTakesAccount | kTakesMnemonic | kTakesPassphrase},
    {"public", KeyCommand::show_public, kReadsInput | kReadsSecret | kTakesPassphrase},
    {"derive", KeyCommand::derive, kReadsInput | kReadsSecret | kTakesAccount | kTakesPassphrase},
    {"encode", KeyCommand::encode, kReadsInput},
    {"decode", KeyCommand::decode, kReadsInput},
    {"encrypt", KeyCommand::encrypt, kReadsInput | kReadsSecret | kTakesPassphrase | kTakesLogN},
    {"decrypt", KeyCommand::decrypt, kReadsInput | kReadsSecret | kTakesPassphrase},
    {"mine", KeyCommand::mine, kMines},
    {"tweak", KeyCommand::tweak, kReadsInput | kReadsSecret | kTakesPassphrase | kTakesTweak},
};

enum class OptionId {
    file,
    account,
    mnemonic,
    passphrase_file,
    log_n,
    pow,
    prefix,
    threads,
    timeout,
    for_key,
    progress,
    tweak
};

struct OptionEntry {
    std::string_view name;
    OptionId id;
    unsigned needs;
    bool has_value;
};

constexpr OptionEntry kOptions[] = {
    {"--file", OptionId::file, kReadsInput, true},
    {"--account", OptionId::account, kTakesAccount, true},
    {"--mnemonic", OptionId::mnemonic, kTakesMnemonic, false},
    {"--passphrase-file", OptionId::passphrase_file, kTakesPassphrase, true},
    {"--log-n", OptionId::log_n, kTakesLogN, true},
    {"--pow", OptionId::pow, kMines, true},
    {"--prefix", OptionId::prefix, kMines, true},
    {"--threads", OptionId::threads, kMines, true},
    {"--timeout", OptionId::timeout, kMines, true},
    {"--for", OptionId::for_key, kMines, true},
    {"--progress", OptionId::progress, kMines, false},
    {"--tweak", OptionId::tweak, kTakesTweak, true},
};

constexpr std::string_view kKindNames[] = {"nsec", "npub", "note", "nprofile", "nevent", "naddr"};
constexpr const char *kKindList = "nsec, npub, note, nprofile, nevent or naddr";

constexpr auto kMaxAccount = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
// A public key has 256 bits.
constexpr std::uint32_t kMaxZeroBits = 256;
constexpr std::uint32_t kMaxThreads = 1024;
// The deadline, seconds since the epoch, must stay within 64 bits whatever the clock says.
constexpr auto kMaxTimeout = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());

// A whole number from 1 to max into value; false after the option's message.
bool read_count(const char *text, std::uint32_t max, const char *name, std::uint32_t &value) {
    const auto number = quorvel::cli::parse_whole_number(text, max);
    if (!number || *number == 0) {
        report_error("%s must be a whole number from 1 to %u", name, max);
        return false;
    }
    value = *number;
    return true;
}

template <typename Entry>
const Entry *find_by_name(std::span<const Entry> entries, std::string_view name) {
    for (const Entry &entry : entries) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

bool read_key_kind(std::string_view text, KeyKind &kind) {
    // The command line takes the lower-case names only, as they are printed.
    const auto found = std::ranges::find(kKindNames, text);
    if (found != std::end(kKindNames)) {
        kind = static_cast<KeyKind>(found - std::begin(kKindNames));
        return true;
    }
    report_error("Unknown type '%s' (%s)", quorvel::cli::ShownText(text).c_str(), kKindList);
    return false;
}

bool read_log_n(const char *text, int &log_n) {
    const auto value = quorvel::cli::parse_whole_number(text, NOSTR_NCRYPTSEC_MAX_LOG_N);
    if (!value || *value < NOSTR_NCRYPTSEC_MIN_LOG_N) {
        report_error("log-n must be a whole number from %d to %d", NOSTR_NCRYPTSEC_MIN_LOG_N,
                     NOSTR_NCRYPTSEC_MAX_LOG_N);
        return false;
    }
    log_n = static_cast<int>(*value);
    return true;
}

bool apply_option(const OptionEntry &option, const char *value, KeyOptions &options) {
    switch (option.id) {
        case OptionId::file:
            options.input.path = value;
            return true;
        case OptionId::account:
            if (const auto account = quorvel::cli::parse_whole_number(value, kMaxAccount)) {
                options.account = static_cast<std::int32_t>(*account);
                return true;
            }
            report_error("account must be a whole number from 0 to %u", kMaxAccount);
            return false;
        case OptionId::mnemonic:
            options.with_mnemonic = true;
            return true;
        case OptionId::passphrase_file:
            options.passphrase_path = value;
            return true;
        case OptionId::log_n:
            return read_log_n(value, options.log_n);
        case OptionId::pow: {
            std::uint32_t bits = 0;
            const bool read = read_count(value, kMaxZeroBits, "pow", bits);
            options.zero_bits = static_cast<int>(bits);
            return read;
        }
        case OptionId::prefix:
            options.prefix = value;
            return true;
        case OptionId::threads:
            return read_count(value, kMaxThreads, "threads", options.thread_count);
        case OptionId::timeout:
            return read_count(value, kMaxTimeout, "timeout", options.timeout_seconds);
        case OptionId::for_key:
            options.for_key = value;
            return true;
        case OptionId::progress:
            options.progress = true;
            return true;
        case OptionId::tweak:
            options.tweak = value;
            return true;
    }
    return false;
}

bool read_options(std::span<char *const> args, const CommandEntry &command, KeyOptions &options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const OptionEntry *option = find_by_name<OptionEntry>(kOptions, arg);
        if (option == nullptr) {
            report_error(arg.starts_with('-') ? "Unknown option '%s'" : "Unexpected argument '%s'",
                         quorvel::cli::ShownText(arg).c_str());
            return false;
        }
        if ((command.accepts & option->needs) == 0) {
            report_error("Option '%s' does not apply to '%s'", args[i], command.name.data());
            return false;
        }
        const char *value = nullptr;
        if (option->has_value) {
            if (i + 1 == args.size()) {
                report_error("Option '%s' needs a value", args[i]);
                return false;
            }
            value = args[++i];
        }
        if (!apply_option(*option, value, options)) {
            return false;
        }
    }
    return true;
}

// The pattern as the user wrote it, letters in lower case, for the messages.
std::string lower_case(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

void report_bad_letter(unsigned char c) {
    if (std::isprint(c) != 0) {
        report_error(
            "The prefix holds '%c', which bech32 has no letter for (it has no b, i, o or "
            "1)",
            c);
    } else {
        report_error("The prefix holds byte 0x%02x, which bech32 has no letter for", c);
    }
}

// Reports why mine cannot search for the pattern; true when it can.
bool pattern_is_searchable(const KeyOptions &options) {
    std::size_t position = 0;
    const std::string_view prefix = options.prefix != nullptr ? options.prefix : "";
    switch (nostr_key_pattern_problem(options.zero_bits, options.prefix, &position)) {
        case NOSTR_KEY_PATTERN_OK:
            return true;
        case NOSTR_KEY_PATTERN_EMPTY:
            report_error("mine needs --pow, --prefix or both");
            return false;
        case NOSTR_KEY_PATTERN_BAD_LETTER:
            report_bad_letter(static_cast<unsigned char>(prefix[position]));
            return false;
        case NOSTR_KEY_PATTERN_TOO_LONG:
            report_error("The prefix has %zu letters; an npub has 52 after \"npub1\"",
                         prefix.size());
            return false;
        case NOSTR_KEY_PATTERN_UNREACHABLE:
            if (options.zero_bits > 0) {
                report_error("No npub with %d leading zero bits begins \"npub1%s\"",
                             options.zero_bits, lower_case(prefix).c_str());
            } else {
                report_error("No npub begins \"npub1%s\"", lower_case(prefix).c_str());
            }
            return false;
        default:
            report_error("mine cannot search for that pattern");
            return false;
    }
}

}  // namespace

ParseOutcome parse_key_options(int argc, char **argv, KeyOptions &options) {
    std::span<char *const> args = quorvel::cli::arguments(argc, argv);
    if (const auto answered =
            quorvel::cli::answer_help_or_version(args, "quorvel-key", print_key_usage)) {
        return *answered;
    }
    if (args.empty()) {
        report_error(
            "Missing command (generate, public, derive, encode, decode, encrypt, decrypt, mine or "
            "tweak)");
        return ParseOutcome::exit_failure;
    }
    const CommandEntry *command = find_by_name<CommandEntry>(kCommands, args.front());
    if (command == nullptr) {
        report_error("Unknown command '%s'", quorvel::cli::ShownText(args.front()).c_str());
        return ParseOutcome::exit_failure;
    }
    options.command = command->command;
    args = args.subspan(1);
    if (command->command == KeyCommand::encode) {
        if (args.empty()) {
            report_error("encode needs a type (%s)", kKindList);
            return ParseOutcome::exit_failure;
        }
        if (!read_key_kind(args.front(), options.encoding)) {
            return ParseOutcome::exit_failure;
        }
        args = args.subspan(1);
    }
    if (!read_options(args, *command, options)) {
        return ParseOutcome::exit_failure;
    }
    options.input.secret =
        (command->accepts & kReadsSecret) != 0 ||
        (command->command == KeyCommand::encode && options.encoding == KeyKind::nsec);
    if (command->command == KeyCommand::generate && !options.with_mnemonic) {
        for (const char *option :
             {options.account ? "--account" : nullptr,
              options.passphrase_path != nullptr ? "--passphrase-file" : nullptr}) {
            if (option != nullptr) {
                report_error("Option '%s' needs '--mnemonic'", option);
                return ParseOutcome::exit_failure;
            }
        }
    }
    if (command->command == KeyCommand::mine && !pattern_is_searchable(options)) {
        return ParseOutcome::exit_failure;
    }
    if (command->command == KeyCommand::tweak && options.tweak == nullptr) {
        report_error("tweak needs --tweak, as mine printed it");
        return ParseOutcome::exit_failure;
    }
    return ParseOutcome::run;
}

const char *key_kind_name(KeyKind kind) noexcept {
    return kKindNames[static_cast<std::size_t>(kind)].data();
}

std::optional<KeyKind> key_kind_named(std::string_view name) noexcept {
    for (std::size_t i = 0; i < std::size(kKindNames); ++i) {
        if (std::ranges::equal(name, kKindNames[i], [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            })) {
            return static_cast<KeyKind>(i);
        }
    }
    return std::nullopt;
}
