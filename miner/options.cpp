#include "options.h"

#include <cstring>
#include <limits>
#include <new>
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

const NumberOption *find_number_option(std::string_view arg) {
    for (const NumberOption &option : kNumberOptions) {
        if (option.name == arg) {
            return &option;
        }
    }
    return nullptr;
}

void wipe_argument(char *arg) {
    quorvel::secure_wipe(arg, std::strlen(arg));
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
        if (const NumberOption *option = find_number_option(arg); option && has_value) {
            std::int32_t value = 0;
            if (const char *message = refusal(*option, argv[++i], value)) {
                return fail_with_usage(program, message);
            }
            options.*(option->field) = value;
        } else if ((arg == kKeyOption || arg == "-e") && has_value) {
            try {
                if (arg == kKeyOption) {
                    options.key_text.emplace().assign(argv[i + 1]);
                    wipe_argument(argv[i + 1]);
                } else {
                    options.event_path = argv[i + 1];
                }
            } catch (const std::bad_alloc &) {
                return fail_with_usage(program, "memory allocation failed");
            }
            ++i;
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
    if (options.difficulty == kNotGiven || !options.key_text || options.thread_count == kNotGiven) {
        return fail_with_usage(program, "Missing required arguments");
    }
    return ParseOutcome::run;
}
