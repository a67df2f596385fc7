/*
 * Turns the command line into VerifyOptions and a ParseOutcome that tells the caller whether to go
 * on. Help and version requests are answered first; otherwise one pass over the arguments collects
 * sources and the minimum, and stops at the first bad argument with a message. On failure the
 * options keep what was read before that argument, so they are meant for use after
 * ParseOutcome::run.
 */
#include "options.h"

#include <cstdio>
#include <new>
#include <span>
#include <string_view>

namespace {

using quorvel::cli::ParseOutcome;
using quorvel::cli::report_error;

// An id has 256 bits.
constexpr unsigned kMaxPow = 256;

void print_usage() {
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

// "-" is standard input.
quorvel::cli::InputSource source_of(const char *arg) {
    return {std::string_view(arg) == "-" ? nullptr : arg};
}

ParseOutcome read_arguments(std::span<char *const> args, VerifyOptions &options) {
    bool files_only = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // The order of the tests matters: after "--" even "--min-pow" names a file, and a lone "-"
        // is a source although it starts with a dash.
        if (files_only || arg == "-" || !arg.starts_with('-')) {
            options.inputs.push_back(source_of(args[i]));
        } else if (arg == "--") {
            files_only = true;
        } else if (arg == "--min-pow") {
            // ++i consumes the value, so the loop does not take it for a file. A missing value and
            // a malformed one end in the same message.
            const auto value = i + 1 < args.size()
                                   ? quorvel::cli::parse_whole_number(args[++i], kMaxPow)
                                   : std::nullopt;
            if (!value) {
                report_error("min-pow must be a whole number from 0 to %u", kMaxPow);
                return ParseOutcome::exit_failure;
            }
            // When the option is repeated, the last value wins.
            options.min_pow = *value;
        } else {
            report_error("Unknown option '%s'", quorvel::cli::ShownText(arg).c_str());
            return ParseOutcome::exit_failure;
        }
    }
    // After a successful parse there is thus at least one source to read.
    if (options.inputs.empty()) {
        options.inputs.push_back({});
    }
    return ParseOutcome::run;
}

}  // namespace

ParseOutcome parse_verify_options(int argc, char **argv, VerifyOptions &options) {
    const std::span<char *const> args = quorvel::cli::arguments(argc, argv);
    if (const auto answered =
            quorvel::cli::answer_help_or_version(args, "quorvel-verify", print_usage)) {
        return *answered;
    }
    try {
        // Growing the list of inputs can run out of memory; that becomes an outcome here, like any
        // other failure.
        return read_arguments(args, options);
    } catch (const std::bad_alloc &) {
        report_error("Memory allocation failed");
        return ParseOutcome::exit_failure;
    }
}
