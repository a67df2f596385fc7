#include "options.h"

#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string_view>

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

// The whole of one valued option's handling, bar where its value goes.
struct NumberOption {
    std::string_view name;
    std::int32_t MinerOptions::*field;
    const char *message;  // for a value that is no whole number, or below 1
    std::int32_t max;
    const char *too_large_message;
};

constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();
// An id has 256 bits: a larger difficulty could never be met.
constexpr std::int32_t kMaxDifficulty = 256;
// The time limit is held in seconds, which must fit too.
constexpr std::int32_t kMaxTimeoutMinutes = kMaxInt / 60;

constexpr const char *kPowMessage = "pow must be a positive integer";
constexpr const char *kThreadsMessage = "threads must be a positive integer";
constexpr const char *kTimeoutMessage = "timeout_min must be a positive integer";

constexpr NumberOption kNumberOptions[] = {
    {"-pow", &MinerOptions::difficulty, kPowMessage, kMaxDifficulty, "pow must be at most 256"},
    {"-threads", &MinerOptions::thread_count, kThreadsMessage, kMaxInt, kThreadsMessage},
    {"--timeout_min", &MinerOptions::timeout_minutes, kTimeoutMessage, kMaxTimeoutMinutes,
     kTimeoutMessage},
};

// Why the text is no value of the option (one of its messages), or null when
// it is one: whole decimal digits, from 1 to the option's largest value.
const char *refusal(const NumberOption &option, std::string_view text, std::int32_t &value) {
    if (!quorvel::cli::is_decimal_digits(text)) {
        return option.message;
    }
    const auto number =
        quorvel::cli::parse_whole_number(text, static_cast<std::uint32_t>(option.max));
    if (!number) {
        return option.too_large_message;
    }
    if (*number < 1) {
        return option.message;
    }
    value = static_cast<std::int32_t>(*number);
    return nullptr;
}

// The entry of the table named arg, or null.
template <typename Option, std::size_t count>
const Option *find_option(const Option (&table)[count], std::string_view arg) {
    for (const Option &option : table) {
        if (option.name == arg) {
            return &option;
        }
    }
    return nullptr;
}

void wipe_argument(char *arg) {
    quorvel::secure_wipe(arg, std::strlen(arg));
}

// The options whose value is a text kept as given (the key's aside, which is wiped).
struct TextOption {
    std::string_view name;
    std::optional<std::string> MinerOptions::*field;
};

constexpr TextOption kTextOptions[] = {
    {"-e", &MinerOptions::event_path},
    {"--key-file", &MinerOptions::key_file},
    {"--pubkey", &MinerOptions::public_key_text},
    {"--passphrase-file", &MinerOptions::passphrase_file},
    {"--shard", &MinerOptions::shard_text},
    {"--debug-log", &MinerOptions::debug_log},
};

// Options without a value.
struct FlagOption {
    std::string_view name;
    bool MinerOptions::*field;
};

constexpr FlagOption kFlagOptions[] = {
    {"--compact", &MinerOptions::compact},
    {"--keep-created-at", &MinerOptions::keep_created_at},
    {"--progress", &MinerOptions::progress},
};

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

// Stores the value where its option (null: the key's) says; false when memory runs out.
bool store_value(MinerOptions &options, const TextOption *option, char *value) {
    try {
        if (option != nullptr) {
            options.*(option->field) = value;
        } else {
            options.key_text.emplace().assign(value);
            wipe_argument(value);
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

}  // namespace

ParseOutcome parse_options(int argc, char **argv, MinerOptions &options) {
    const char *program = argv[0];
    if (argc < 2) {
        return fail_with_usage(program, "Missing required arguments");
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (const NumberOption *option = find_option(kNumberOptions, arg); option && has_value) {
            std::int32_t value = 0;
            if (const char *message = refusal(*option, argv[++i], value)) {
                return fail_with_usage(program, message);
            }
            options.*(option->field) = value;
        } else if (const TextOption *text = find_option(kTextOptions, arg);
                   (text != nullptr || arg == kKeyOption) && has_value) {
            if (!store_value(options, text, argv[++i])) {
                return fail_with_usage(program, "memory allocation failed");
            }
        } else if (const FlagOption *flag = find_option(kFlagOptions, arg); flag != nullptr) {
            options.*(flag->field) = true;
        } else if (arg == "--version") {
            // Answered where it stands, as help is: a single argument for the shared answer.
            options.version_printed = true;
            return *quorvel::cli::answer_help_or_version({&argv[i], 1}, "quorvel-mine", nullptr);
        } else if (arg == "-h" || arg == "--help") {
            usage(program);
            return ParseOutcome::exit_success;
        } else if (arg.starts_with(kKeyOption) && arg != kKeyOption) {
            // A mistyped key option still carries the key: never echo it.
            const std::size_t name_length =
                arg.find('=') == kKeyOption.size() ? kKeyOption.size() + 1 : kKeyOption.size();
            wipe_argument(argv[i] + name_length);
            report_error("Unknown option '%.*s…'", static_cast<int>(name_length), argv[i]);
            usage(program);
            return ParseOutcome::exit_failure;
        } else {
            report_error(arg.starts_with('-') ? "Unknown option '%s'" : "Unexpected argument '%s'",
                         quorvel::cli::ShownText(arg).c_str());
            usage(program);
            return ParseOutcome::exit_failure;
        }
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
