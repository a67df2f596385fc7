#include "options.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "option_table.h"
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

// The order must match KeyKind, because an index into this table is cast to the enumeration and
// back. The entries are string literals, so data() also serves as a NUL-terminated C string.
constexpr std::string_view kKindNames[] = {"nsec", "npub", "note", "nprofile", "nevent", "naddr"};
constexpr const char *kKindList = "nsec, npub, note, nprofile, nevent or naddr";

constexpr auto kMaxAccount = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
// A public key has 256 bits.
constexpr std::uint32_t kMaxZeroBits = 256;
constexpr std::uint32_t kMaxThreads = 1024;
// The deadline, seconds since the epoch, must stay within 64 bits whatever the clock says.
constexpr auto kMaxTimeout = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());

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

using OptionRule = quorvel::cli::OptionRule<KeyOptions>;

bool take_input_file(const OptionRule &, char *value, KeyOptions &options) {
    options.input.path = value;
    return true;
}

using quorvel::cli::set_flag;
using quorvel::cli::take_count;
using quorvel::cli::take_text;

// Each option's commands are those that accept all it needs.
constexpr OptionRule kRules[] = {
    {"--file", true, take_input_file, 0, 0, kReadsInput},
    {"--account", true, take_count<&KeyOptions::account>, 0, kMaxAccount, kTakesAccount},
    {"--mnemonic", false, set_flag<&KeyOptions::with_mnemonic>, 0, 0, kTakesMnemonic},
    {"--passphrase-file", true, take_text<&KeyOptions::passphrase_path>, 0, 0, kTakesPassphrase},
    {"--log-n", true, take_count<&KeyOptions::log_n>, NOSTR_NCRYPTSEC_MIN_LOG_N,
     NOSTR_NCRYPTSEC_MAX_LOG_N, kTakesLogN},
    {"--pow", true, take_count<&KeyOptions::zero_bits>, 1, kMaxZeroBits, kMines},
    {"--prefix", true, take_text<&KeyOptions::prefix>, 0, 0, kMines},
    {"--threads", true, take_count<&KeyOptions::thread_count>, 1, kMaxThreads, kMines},
    {"--timeout", true, take_count<&KeyOptions::timeout_seconds>, 1, kMaxTimeout, kMines},
    {"--for", true, take_text<&KeyOptions::for_key>, 0, 0, kMines},
    {"--progress", false, set_flag<&KeyOptions::progress>, 0, 0, kMines},
    {"--tweak", true, take_text<&KeyOptions::tweak>, 0, 0, kTakesTweak},
};

constexpr quorvel::cli::OptionTable<KeyOptions> kTable{"quorvel-key", print_key_usage, kRules};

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
    if (const auto answered = quorvel::cli::answer_help_or_version(args, kTable, argv[0])) {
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
    if (quorvel::cli::read_options(args, kTable, options, argv[0],
                                   {command->accepts, command->name.data()}) != ParseOutcome::run) {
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
        // The lengths must agree too, so "nsecx" and an empty name match nothing. Only the given
        // name is lowered, as the table is in lower case already: "NPUB" gives npub.
        if (std::ranges::equal(name, kKindNames[i], [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            })) {
            return static_cast<KeyKind>(i);
        }
    }
    return std::nullopt;
}
