#include "options.h"

#include <cstdio>
#include <new>
#include <span>
#include <string_view>

#include "key_input.h"
#include "option_table.h"

namespace {

using quorvel::cli::ParseOutcome;
using quorvel::cli::report_error;
using OptionRule = quorvel::cli::OptionRule<PostOptions>;

// An id has 256 bits: no event can meet more.
constexpr std::uint32_t kMaxDifficulty = 256;
constexpr std::uint32_t kMaxThreads = 4096;
constexpr std::uint32_t kMaxTimeoutSeconds = 86400;

void write_usage(std::FILE *stream) {
    std::fputs(
        R"(Usage: quorvel-post --relay URL [--relay URL]... [--key-file PATH|-] [--pow N]
                    [--max-pow N] [--threads N] [--timeout SECONDS]
                    [--mine-timeout SECONDS] [--ca-file PATH] [--debug-log PATH]
                    [--passphrase-file PATH] [-e FILE]

Reads Nostr events (from FILE, or standard input: one JSON event per line, or
one document), and publishes each in turn to every relay at once. An unsigned
event is mined to the proof of work every relay asks for in its NIP-11
document and signed with --key-file's key; a relay that refuses it with "pow:"
gets it mined again to the difficulty it names, and the new event goes to every
relay that has not accepted an earlier one (three rounds at most). An event
already signed, such as quorvel-msg dm's gift wraps, is published as it is.

Prints each published event on its own line on standard output, and for each
event one line per relay on standard error: "URL: accepted",
"URL: refused: MESSAGE" or "URL: failed: REASON". Exits with 0 only when every
relay accepted every event.

Options:
  --relay URL           A relay to publish to: ws://HOST[:PORT][/PATH], or
                        wss:// for TLS; may be given many times
)",
        stream);
    std::fputs(quorvel::cli::kKeyFileHelp, stream);
    std::fputs(
        R"(  --pow N               Mine to at least N leading zero bits (default 0)
  --max-pow N           Mine to at most N bits: a relay asking for more is
                        given up (default 32)
  --threads N           Mining threads (default: one per processor)
  --timeout SECONDS     Time for each step with a relay: connecting, each
                        handshake, each answer (default 10)
  --mine-timeout SECONDS
                        Time for all the mining of the run, the mining again
                        that refusals ask for included (default: no limit)
  --debug-log PATH      Append mining progress to PATH (default: nowhere)
  --ca-file PATH        Trust the certificate authorities in PATH (PEM) as
                        well as the system's
  -e FILE               Read the events from FILE instead of standard input
  -h, --help            Show this help message
  --version             Show the version
)",
        stream);
}

// To be called once the problem is reported, so that the usage follows the message.
ParseOutcome fail_with_usage() {
    write_usage(stderr);
    return ParseOutcome::exit_failure;
}

void print_usage(const char * /*invoked_as*/) {
    write_usage(stdout);
}

bool take_relay(const OptionRule &, char *value, PostOptions &options) {
    auto url = quorvel::relay::parse_relay_url(value);
    if (!url) {
        report_error("Invalid relay URL '%s' (expected ws:// or wss:// and a host)",
                     quorvel::cli::ShownText(value).c_str());
        return false;
    }
    options.relays.push_back(std::move(*url));
    return true;
}

using quorvel::cli::take_number;
using quorvel::cli::take_text_once;

constexpr OptionRule kRules[] = {
    {"--relay", true, take_relay},
    {"--pow", true, take_number<&PostOptions::pow>, 0, kMaxDifficulty},
    {"--max-pow", true, take_number<&PostOptions::max_pow>, 0, kMaxDifficulty},
    {"--threads", true, take_number<&PostOptions::threads>, 1, kMaxThreads},
    {"--timeout", true, take_number<&PostOptions::timeout_seconds>, 1, kMaxTimeoutSeconds},
    {"--mine-timeout", true, take_number<&PostOptions::mine_timeout_seconds>, 1,
     kMaxTimeoutSeconds},
    {"--key-file", true, take_text_once<&PostOptions::key_file>},
    {"--passphrase-file", true, take_text_once<&PostOptions::passphrase_file>},
    {"--ca-file", true, take_text_once<&PostOptions::ca_file>},
    {"--debug-log", true, take_text_once<&PostOptions::debug_log>},
    {"-e", true, take_text_once<&PostOptions::event_path>},
};

constexpr quorvel::cli::OptionTable<PostOptions> kTable{"quorvel-post", print_usage, kRules};

bool has_consistent_options(const PostOptions &options) {
    if (options.relays.empty()) {
        report_error("Missing option '--relay' (where to publish)");
        return false;
    }
    if (options.pow > options.max_pow) {
        report_error("--pow %u is more than --max-pow %u", options.pow, options.max_pow);
        return false;
    }
    return true;
}

ParseOutcome read_post_options(int argc, char **argv, PostOptions &options) {
    const std::span<char *const> args = quorvel::cli::arguments(argc, argv);
    if (const auto answered = quorvel::cli::answer_help_or_version(args, kTable, argv[0])) {
        return *answered;
    }
    const ParseOutcome outcome = quorvel::cli::read_options(args, kTable, options, argv[0]);
    if (outcome != ParseOutcome::run) {
        return outcome == ParseOutcome::exit_failure ? fail_with_usage() : outcome;
    }
    return has_consistent_options(options) ? ParseOutcome::run : fail_with_usage();
}

}  // namespace

ParseOutcome parse_post_options(int argc, char **argv, PostOptions &options) {
    try {
        return read_post_options(argc, argv, options);
    } catch (const std::bad_alloc &) {
        report_error("Memory allocation failed");
        return ParseOutcome::exit_failure;
    }
}
