#include "options.h"

#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string_view>

#include "option_table.h"
#include "usage.h"

namespace {

using quorvel::cli::ParseOutcome;
using quorvel::cli::report_error;

constexpr std::int32_t kNotGiven = -1;
constexpr std::string_view kKeyOption = "-nsec";

ParseOutcome fail_with_usage(const char *program, const char *message) {
    report_error("%s", message);
    usage(program);
    return ParseOutcome::exit_failure;
}

using OptionRule = quorvel::cli::OptionRule<MinerOptions>;

constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();
// An id has 256 bits: a larger difficulty could never be met.
constexpr std::int32_t kMaxDifficulty = 256;
// The time limit is held in seconds, which must fit too.
constexpr std::int32_t kMaxTimeoutMinutes = kMaxInt / 60;

constexpr char kPowMessage[] = "pow must be a positive integer";
constexpr char kPowTooLarge[] = "pow must be at most 256";
constexpr char kThreadsMessage[] = "threads must be a positive integer";
constexpr char kTimeoutMessage[] = "timeout_min must be a positive integer";

// Whole decimal digits from 1 to the rule's largest value; otherwise message,
// or too_large for digits beyond it.
template <std::int32_t MinerOptions::*field, const char *message, const char *too_large = message>
bool take_positive(const OptionRule &rule, char *value, MinerOptions &options) {
    if (!quorvel::cli::is_decimal_digits(value)) {
        report_error("%s", message);
        return false;
    }
    const auto number = quorvel::cli::parse_whole_number(value, rule.max);
    if (!number || *number < 1) {
        report_error("%s", number ? message : too_large);
        return false;
    }
    options.*field = static_cast<std::int32_t>(*number);
    return true;
}

void wipe_argument(char *arg) {
    quorvel::secure_wipe(arg, std::strlen(arg));
}

// The key is copied into wiped memory and its argument overwritten.
bool take_key(const OptionRule &, char *value, MinerOptions &options) {
    options.key_text.emplace().assign(value);
    wipe_argument(value);
    return true;
}

bool take_unnamed(char *arg, MinerOptions &) {
    const std::string_view name = arg;
    if (!name.starts_with(kKeyOption)) {
        return quorvel::cli::report_unnamed_argument(name);
    }
    // A mistyped key option still carries the key: never echo it.
    const std::size_t name_length =
        name.find('=') == kKeyOption.size() ? kKeyOption.size() + 1 : kKeyOption.size();
    wipe_argument(arg + name_length);
    report_error("Unknown option '%.*s…'", static_cast<int>(name_length), arg);
    return false;
}

// A valued option with nothing after it is taken for no option at all.
void report_missing(const char *name) noexcept {
    quorvel::cli::report_unnamed_argument(name);
}

using quorvel::cli::set_flag;
using quorvel::cli::take_text;

constexpr OptionRule kRules[] = {
    {"-pow", true, take_positive<&MinerOptions::difficulty, kPowMessage, kPowTooLarge>, 1,
     kMaxDifficulty},
    {"-threads", true, take_positive<&MinerOptions::thread_count, kThreadsMessage>, 1, kMaxInt},
    {"--timeout_min", true, take_positive<&MinerOptions::timeout_minutes, kTimeoutMessage>, 1,
     kMaxTimeoutMinutes},
    {kKeyOption, true, take_key},
    {"-e", true, take_text<&MinerOptions::event_path>},
    {"--key-file", true, take_text<&MinerOptions::key_file>},
    {"--pubkey", true, take_text<&MinerOptions::public_key_text>},
    {"--passphrase-file", true, take_text<&MinerOptions::passphrase_file>},
    {"--shard", true, take_text<&MinerOptions::shard_text>},
    {"--debug-log", true, take_text<&MinerOptions::debug_log>},
    {"--compact", false, set_flag<&MinerOptions::compact>},
    {"--keep-created-at", false, set_flag<&MinerOptions::keep_created_at>},
    {"--progress", false, set_flag<&MinerOptions::progress>},
};

constexpr quorvel::cli::OptionTable<MinerOptions> kTable{
    "quorvel-mine", usage, kRules, &MinerOptions::version_printed, take_unnamed, report_missing};

// Why the shard cannot be mined with the options' threads, or null when it can.
const char *shard_refusal(MinerOptions &options) {
    if (!options.shard_text) {
        return nullptr;
    }
    const std::optional<Shard> shard = parse_shard(*options.shard_text);
    if (!shard) {
        return "shard must be K/N with 0 <= K < N";
    }
    const auto threads = static_cast<std::uint64_t>(options.thread_count);
    if (!worker_nonces(*shard, threads - 1, threads)) {
        return "shard count times threads must be below 2^64";
    }
    options.shard = *shard;
    return nullptr;
}

int key_sources(const MinerOptions &options) {
    return static_cast<int>(options.key_text.has_value()) +
           static_cast<int>(options.key_file.has_value()) +
           static_cast<int>(options.public_key_text.has_value());
}

}  // namespace

ParseOutcome parse_options(int argc, char **argv, MinerOptions &options) {
    const char *program = argv[0];
    if (argc < 2) {
        return fail_with_usage(program, "Missing required arguments");
    }
    // Help and the version are answered where they stand, after the options before them.
    try {
        const ParseOutcome outcome = quorvel::cli::read_options(quorvel::cli::arguments(argc, argv),
                                                                kTable, options, program);
        if (outcome != ParseOutcome::run) {
            if (outcome == ParseOutcome::exit_failure) {
                usage(program);
            }
            return outcome;
        }
    } catch (const std::bad_alloc &) {
        return fail_with_usage(program, "memory allocation failed");
    }
    if (options.difficulty == kNotGiven || key_sources(options) == 0 ||
        options.thread_count == kNotGiven) {
        return fail_with_usage(program, "Missing required arguments");
    }
    if (key_sources(options) > 1) {
        return fail_with_usage(program, "Give only one of -nsec, --key-file and --pubkey");
    }
    if (const char *refusal = shard_refusal(options)) {
        return fail_with_usage(program, refusal);
    }
    if (options.event_path == "-") {
        options.event_path.reset();
    }
    return ParseOutcome::run;
}
