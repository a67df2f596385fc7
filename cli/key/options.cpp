#include "options.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <limits>
#include <span>
#include <string_view>

#include "usage.h"

namespace {

using quorvel::cli::parse_outcome;
using quorvel::cli::report_error;

enum command_flags : unsigned {
    kReadsInput = 1,
    kTakesAccount = 2,
    kTakesMnemonic = 4,
    kTakesPassphrase = 8,
    kReadsSecret = 16  // a private key or a mnemonic
};

struct command_entry {
    std::string_view name;
    key_command command;
    unsigned accepts;
};

constexpr command_entry kCommands[] = {
    {"generate", key_command::generate, kTakesAccount | kTakesMnemonic | kTakesPassphrase},
    {"public", key_command::show_public, kReadsInput | kReadsSecret},
    {"derive", key_command::derive, kReadsInput | kReadsSecret | kTakesAccount | kTakesPassphrase},
    {"encode", key_command::encode, kReadsInput},
    {"decode", key_command::decode, kReadsInput},
};

enum class option_id { file, account, mnemonic, passphrase_file };

struct option_entry {
    std::string_view name;
    option_id id;
    unsigned needs;
    bool has_value;
};

constexpr option_entry kOptions[] = {
    {"--file", option_id::file, kReadsInput, true},
    {"--account", option_id::account, kTakesAccount, true},
    {"--mnemonic", option_id::mnemonic, kTakesMnemonic, false},
    {"--passphrase-file", option_id::passphrase_file, kTakesPassphrase, true},
};

constexpr std::string_view kKindNames[] = {"nsec", "npub", "note", "nprofile", "nevent", "naddr"};
constexpr const char *kKindList = "nsec, npub, note, nprofile, nevent or naddr";

constexpr auto kMaxAccount = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());

template <typename Entry>
const Entry *find_by_name(std::span<const Entry> entries, std::string_view name) {
    for (const Entry &entry : entries) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

bool read_key_kind(std::string_view text, key_kind &kind) {
    // The command line takes the lower-case names only, as they are printed.
    const auto found = std::ranges::find(kKindNames, text);
    if (found != std::end(kKindNames)) {
        kind = static_cast<key_kind>(found - std::begin(kKindNames));
        return true;
    }
    report_error("Unknown type '%s' (%s)", quorvel::cli::shown(text).c_str(), kKindList);
    return false;
}

bool apply_option(const option_entry &option, const char *value, key_options &options) {
    switch (option.id) {
        case option_id::file:
            options.input.path = value;
            return true;
        case option_id::account:
            if (const auto account = quorvel::cli::parse_whole_number(value, kMaxAccount)) {
                options.account = static_cast<std::int32_t>(*account);
                return true;
            }
            report_error("account must be a whole number from 0 to %u", kMaxAccount);
            return false;
        case option_id::mnemonic:
            options.with_mnemonic = true;
            return true;
        case option_id::passphrase_file:
            options.passphrase_path = value;
            return true;
    }
    return false;
}

bool read_options(std::span<char *const> args, const command_entry &command, key_options &options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const option_entry *option = find_by_name<option_entry>(kOptions, arg);
        if (option == nullptr) {
            report_error(arg.starts_with('-') ? "Unknown option '%s'" : "Unexpected argument '%s'",
                         quorvel::cli::shown(arg).c_str());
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

}  // namespace

parse_outcome parse_key_options(int argc, char **argv, key_options &options) {
    std::span<char *const> args = quorvel::cli::arguments(argc, argv);
    if (const auto answered =
            quorvel::cli::answer_help_or_version(args, "quorvel-key", print_key_usage)) {
        return *answered;
    }
    if (args.empty()) {
        report_error("Missing command (generate, public, derive, encode or decode)");
        return parse_outcome::exit_failure;
    }
    const command_entry *command = find_by_name<command_entry>(kCommands, args.front());
    if (command == nullptr) {
        report_error("Unknown command '%s'", quorvel::cli::shown(args.front()).c_str());
        return parse_outcome::exit_failure;
    }
    options.command = command->command;
    args = args.subspan(1);
    if (command->command == key_command::encode) {
        if (args.empty()) {
            report_error("encode needs a type (%s)", kKindList);
            return parse_outcome::exit_failure;
        }
        if (!read_key_kind(args.front(), options.encoding)) {
            return parse_outcome::exit_failure;
        }
        args = args.subspan(1);
    }
    if (!read_options(args, *command, options)) {
        return parse_outcome::exit_failure;
    }
    options.input.secret =
        (command->accepts & kReadsSecret) != 0 ||
        (command->command == key_command::encode && options.encoding == key_kind::nsec);
    if (command->command == key_command::generate && !options.with_mnemonic) {
        for (const char *option :
             {options.account ? "--account" : nullptr,
              options.passphrase_path != nullptr ? "--passphrase-file" : nullptr}) {
            if (option != nullptr) {
                report_error("Option '%s' needs '--mnemonic'", option);
                return parse_outcome::exit_failure;
            }
        }
    }
    return parse_outcome::run;
}

const char *key_kind_name(key_kind kind) noexcept {
    return kKindNames[static_cast<std::size_t>(kind)].data();
}

std::optional<key_kind> key_kind_named(std::string_view name) noexcept {
    for (std::size_t i = 0; i < std::size(kKindNames); ++i) {
        if (std::ranges::equal(name, kKindNames[i], [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            })) {
            return static_cast<key_kind>(i);
        }
    }
    return std::nullopt;
}
