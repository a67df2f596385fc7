#include "options.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <span>
#include <string_view>

#include "key_input.h"

namespace {

using quorvel::cli::ParseOutcome;
using quorvel::cli::report_error;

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

void print_usage() {
    write_usage(stdout);
}

ParseOutcome fail_with_usage() {
    write_usage(stderr);
    return ParseOutcome::exit_failure;
}

struct NumberOption {
    std::string_view name;
    std::uint32_t PostOptions::*field;
    std::uint32_t min;
    std::uint32_t max;
};

constexpr NumberOption kNumberOptions[] = {
    {"--pow", &PostOptions::pow, 0, kMaxDifficulty},
    {"--max-pow", &PostOptions::max_pow, 0, kMaxDifficulty},
    {"--threads", &PostOptions::threads, 1, kMaxThreads},
    {"--timeout", &PostOptions::timeout_seconds, 1, kMaxTimeoutSeconds},
    {"--mine-timeout", &PostOptions::mine_timeout_seconds, 1, kMaxTimeoutSeconds},
};

struct PathOption {
    std::string_view name;
    const char *PostOptions::*field;
};

constexpr PathOption kPathOptions[] = {
    {"--key-file", &PostOptions::key_file}, {"--passphrase-file", &PostOptions::passphrase_file},
    {"--ca-file", &PostOptions::ca_file},   {"--debug-log", &PostOptions::debug_log},
    {"-e", &PostOptions::event_path},
};

bool read_number(const NumberOption &option, const char *value, PostOptions &options) {
    const auto number = quorvel::cli::parse_whole_number(value, option.max);
    if (!number || *number < option.min) {
        report_error("Option '%.*s' takes a whole number from %u to %u, not '%s'",
                     static_cast<int>(option.name.size()), option.name.data(), option.min,
                     option.max, quorvel::cli::ShownText(value).c_str());
        return false;
    }
    options.*option.field = *number;
    return true;
}

bool read_path(const PathOption &option, const char *value, PostOptions &options) {
    // A second key or event would leave it unclear which one was used.
    if (options.*option.field != nullptr) {
        report_error("Option '%.*s' is given twice", static_cast<int>(option.name.size()),
                     option.name.data());
        return false;
    }
    options.*option.field = value;
    return true;
}

bool read_relay(const char *value, PostOptions &options) {
    auto url = quorvel::relay::parse_relay_url(value);
    if (!url) {
        report_error("Invalid relay URL '%s' (expected ws:// or wss:// and a host)",
                     quorvel::cli::ShownText(value).c_str());
        return false;
    }
    options.relays.push_back(std::move(*url));
    return true;
}

bool is_valued_option(std::string_view name) {
    const auto named = [name](const auto &option) { return option.name == name; };
    return name == "--relay" || std::ranges::any_of(kNumberOptions, named) ||
           std::ranges::any_of(kPathOptions, named);
}

// Reads the option at name with its value; false after reporting why.
bool read_valued(std::string_view name, const char *value, PostOptions &options) {
    if (name == "--relay") {
        return read_relay(value, options);
    }
    for (const NumberOption &option : kNumberOptions) {
        if (option.name == name) {
            return read_number(option, value, options);
        }
    }
    for (const PathOption &option : kPathOptions) {
        if (option.name == name) {
            return read_path(option, value, options);
        }
    }
    return false;
}

bool read_options(std::span<char *const> args, PostOptions &options) {
    for (std::size_t i = 0; i < args.size(); i += 2) {
        const std::string_view name = args[i];
        if (!is_valued_option(name)) {
            report_error(name.starts_with('-') ? "Unknown option '%s'" : "Unexpected argument '%s'",
                         quorvel::cli::ShownText(args[i]).c_str());
            return false;
        }
        if (i + 1 == args.size()) {
            report_error("Option '%s' needs a value", quorvel::cli::ShownText(args[i]).c_str());
            return false;
        }
        if (!read_valued(name, args[i + 1], options)) {
            return false;
        }
    }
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

}  // namespace

ParseOutcome parse_post_options(int argc, char **argv, PostOptions &options) {
    const std::span<char *const> args = quorvel::cli::arguments(argc, argv);
    if (const auto answered =
            quorvel::cli::answer_help_or_version(args, "quorvel-post", print_usage)) {
        return *answered;
    }
    try {
        return read_options(args, options) ? ParseOutcome::run : fail_with_usage();
    } catch (const std::bad_alloc &) {
        report_error("Memory allocation failed");
        return ParseOutcome::exit_failure;
    }
}
