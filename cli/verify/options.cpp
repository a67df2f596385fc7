#include "options.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <new>
#include <span>
#include <string_view>

#include "option_table.h"

namespace {

using quorvel::cli::ParseOutcome;
using quorvel::cli::report_error;

// An id has 256 bits.
constexpr unsigned kMaxPow = 256;

void print_usage(const char * /*invoked_as*/) {
    std::fputs(
        R"(Usage: quorvel-verify [--min-pow N] [FILE...]

Checks Nostr events read from the files named ("-" for standard input), or
from standard input when none is: JSON objects one per line, or one JSON
document (an event, or an Array of events). For each event it prints a line

  <id> ok|fail id=ok|bad sig=ok|bad pow=ok|bad bits=<n> target=<n>|none|invalid

and for input that is not an event it can check, "<id>|- fail invalid=<what>".
id: the id is the NIP-01 hash of the event; sig: the BIP-340 signature of
the id by pubkey is valid; pow: the id has at least the leading zero bits
that its nonce tag commits to (NIP-13).

Options:
  --min-pow N           Also demand N leading zero bits of every id (0 to 256)
  -h, --help            Show this help message
  --version             Show the version

Exit status: 0 when every event passes, 1 otherwise.
)",
        stdout);
}

using OptionRule = quorvel::cli::OptionRule<VerifyOptions>;

// "-" is standard input.
quorvel::cli::InputSource source_of(const char *arg) {
    return {std::string_view(arg) == "-" ? nullptr : arg};
}

bool take_file(char *arg, VerifyOptions &options) {
    const std::string_view name = arg;
    if (name != "-" && name.starts_with('-')) {
        report_error("Unknown option '%s'", quorvel::cli::ShownText(name).c_str());
        return false;
    }
    options.inputs.push_back(source_of(arg));
    return true;
}

void report_bad_min_pow(const char * /*name*/) noexcept {
    report_error("min-pow must be a whole number from 0 to %u", kMaxPow);
}

constexpr OptionRule kRules[] = {
    {"--min-pow", true, quorvel::cli::take_count<&VerifyOptions::min_pow>, 0, kMaxPow},
};

constexpr quorvel::cli::OptionTable<VerifyOptions> kTable{
    "quorvel-verify", print_usage, kRules, nullptr, take_file, report_bad_min_pow};

// Options up to "--", files only after it.
ParseOutcome read_arguments(std::span<char *const> args, const char *invoked_as,
                            VerifyOptions &options) {
    const auto files_only = std::ranges::find(args, std::string_view("--"));
    const ParseOutcome outcome =
        quorvel::cli::read_options(args.first(static_cast<std::size_t>(files_only - args.begin())),
                                   kTable, options, invoked_as);
    if (outcome != ParseOutcome::run) {
        return outcome;
    }
    if (files_only != args.end()) {
        std::ranges::transform(std::next(files_only), args.end(),
                               std::back_inserter(options.inputs), source_of);
    }
    if (options.inputs.empty()) {
        options.inputs.push_back({});
    }
    return ParseOutcome::run;
}

}  // namespace

ParseOutcome parse_verify_options(int argc, char **argv, VerifyOptions &options) {
    const std::span<char *const> args = quorvel::cli::arguments(argc, argv);
    if (const auto answered = quorvel::cli::answer_help_or_version(args, kTable, argv[0])) {
        return *answered;
    }
    try {
        return read_arguments(args, argv[0], options);
    } catch (const std::bad_alloc &) {
        report_error("Memory allocation failed");
        return ParseOutcome::exit_failure;
    }
}
