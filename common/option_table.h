// One table of options under every command: each option's name, whether it
// takes a value, what it does with it, its range and the subcommands it
// applies to; -h, --help and --version are answered by the table itself.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "command.h"

namespace quorvel::cli {

inline constexpr unsigned kEveryCommand = ~0U;

template <typename Options>
struct OptionRule {
    std::string_view name;
    bool takes_value;
    // Does the option's work with its value (null for a flag); false after reporting why not.
    bool (*apply)(const OptionRule &rule, char *value, Options &options);
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    unsigned commands = kEveryCommand;  // the subcommands it applies to, one bit each
};

// Unknown option or unexpected argument, as most commands word it.
bool report_unnamed_argument(std::string_view arg) noexcept;
void report_missing_value(const char *name) noexcept;

template <typename Options>
struct OptionTable {
    const char *program;  // as the version line names it
    // Writes the help text; invoked_as is argv[0].
    void (*print_usage)(const char *invoked_as);
    std::span<const OptionRule<Options>> rules;
    // Set when the version was answered: its line on standard output must be delivered.
    bool Options::*version_answered = nullptr;
    // An argument no rule names: false after reporting it.
    bool (*take_unnamed)(char *arg, Options &options) = [](char *arg, Options &) {
        return report_unnamed_argument(arg);
    };
    void (*report_missing)(const char *name) = report_missing_value;
};

// The subcommand the options are read for, or none.
struct Subcommand {
    unsigned bit = kEveryCommand;
    const char *name = "";
};

bool is_help_option(std::string_view arg) noexcept;
void print_version(const char *program);

// Answers -h, --help or --version wherever it stands, before anything else is
// read, as most commands do; nullopt when none is there.
template <typename Options>
std::optional<ParseOutcome> answer_help_or_version(std::span<char *const> args,
                                                   const OptionTable<Options> &table,
                                                   const char *invoked_as) {
    for (const std::string_view arg : args) {
        if (is_help_option(arg)) {
            table.print_usage(invoked_as);
            return ParseOutcome::exit_success;
        }
        if (arg == "--version") {
            print_version(table.program);
            return ParseOutcome::exit_success;
        }
    }
    return std::nullopt;
}

namespace option_detail {

template <typename Options>
const OptionRule<Options> *find_rule(std::span<const OptionRule<Options>> rules,
                                     std::string_view name) noexcept {
    for (const OptionRule<Options> &rule : rules) {
        if (rule.name == name) {
            return &rule;
        }
    }
    return nullptr;
}

}  // namespace option_detail

// Reads the arguments in order by the table: run when all were taken,
// exit_success once help or the version is answered where it stands,
// exit_failure after reporting the first problem.
template <typename Options>
ParseOutcome read_options(std::span<char *const> args, const OptionTable<Options> &table,
                          Options &options, const char *invoked_as, Subcommand command = {}) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const OptionRule<Options> *rule = option_detail::find_rule(table.rules, args[i]);
        if (rule == nullptr) {
            if (const auto answered =
                    answer_help_or_version(args.subspan(i, 1), table, invoked_as)) {
                if (table.version_answered != nullptr && !is_help_option(args[i])) {
                    options.*table.version_answered = true;
                }
                return *answered;
            }
            if (!table.take_unnamed(args[i], options)) {
                return ParseOutcome::exit_failure;
            }
            continue;
        }
        if ((rule->commands & command.bit) == 0) {
            report_error("Option '%s' does not apply to '%s'", args[i], command.name);
            return ParseOutcome::exit_failure;
        }
        char *value = nullptr;
        if (rule->takes_value) {
            if (i + 1 == args.size()) {
                table.report_missing(args[i]);
                return ParseOutcome::exit_failure;
            }
            value = args[++i];
        }
        if (!rule->apply(*rule, value, options)) {
            return ParseOutcome::exit_failure;
        }
    }
    return ParseOutcome::run;
}

// The handlers most options share, each for the field it names.
namespace option_detail {

template <typename>
struct MemberOf;
template <typename Owner, typename Field>
struct MemberOf<Field Owner::*> {
    using OwnerType = Owner;
};

template <typename Target>
void assign_number(Target &target, std::uint32_t number) noexcept {
    target = static_cast<Target>(number);
}
template <typename Target>
void assign_number(std::optional<Target> &target, std::uint32_t number) noexcept {
    target = static_cast<Target>(number);
}

// The name as a message starts with it: no leading dashes.
constexpr std::string_view bare_name(std::string_view name) noexcept {
    return name.substr(name.find_first_not_of('-'));
}

}  // namespace option_detail

template <auto field>
using OwnerOf = typename option_detail::MemberOf<decltype(field)>::OwnerType;

// Whole number within the rule's range: "Option '--x' takes a whole number from A to B, not 'V'".
template <auto field>
bool take_number(const OptionRule<OwnerOf<field>> &rule, char *value, OwnerOf<field> &options) {
    const auto number = parse_whole_number(value, rule.max);
    if (!number || *number < rule.min) {
        report_error("Option '%.*s' takes a whole number from %u to %u, not '%s'",
                     static_cast<int>(rule.name.size()), rule.name.data(), rule.min, rule.max,
                     ShownText(value).c_str());
        return false;
    }
    option_detail::assign_number(options.*field, *number);
    return true;
}

// Whole number within the rule's range: "x must be a whole number from A to B".
template <auto field>
bool take_count(const OptionRule<OwnerOf<field>> &rule, char *value, OwnerOf<field> &options) {
    const auto number = parse_whole_number(value, rule.max);
    if (!number || *number < rule.min) {
        const std::string_view name = option_detail::bare_name(rule.name);
        report_error("%.*s must be a whole number from %u to %u", static_cast<int>(name.size()),
                     name.data(), rule.min, rule.max);
        return false;
    }
    option_detail::assign_number(options.*field, *number);
    return true;
}

template <auto field>
bool take_text(const OptionRule<OwnerOf<field>> &, char *value, OwnerOf<field> &options) {
    options.*field = value;
    return true;
}

// A text given at most once: a second key or file would leave it unclear which one was used.
template <auto field>
bool take_text_once(const OptionRule<OwnerOf<field>> &rule, char *value, OwnerOf<field> &options) {
    if (options.*field != nullptr) {
        report_error("Option '%.*s' is given twice", static_cast<int>(rule.name.size()),
                     rule.name.data());
        return false;
    }
    options.*field = value;
    return true;
}

template <auto field>
bool set_flag(const OptionRule<OwnerOf<field>> &, char *, OwnerOf<field> &options) {
    options.*field = true;
    return true;
}

}  // namespace quorvel::cli
