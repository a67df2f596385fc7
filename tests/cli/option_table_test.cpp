#include "option_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quorvel::cli::ParseOutcome;

struct Options {
    std::uint32_t count = 0;
    const char *path = nullptr;
    bool flag = false;
    bool version = false;
    int usage_shown = 0;
};

Options *g_shown_for = nullptr;

void note_usage(const char * /*invoked_as*/) {
    ++g_shown_for->usage_shown;
}

constexpr unsigned kOnlySecond = 2;

constexpr quorvel::cli::OptionRule<Options> kRules[] = {
    {"--count", true, quorvel::cli::take_number<&Options::count>, 2, 9},
    {"--path", true, quorvel::cli::take_text_once<&Options::path>},
    {"-f", false, quorvel::cli::set_flag<&Options::flag>, 0, 0, kOnlySecond},
};

constexpr quorvel::cli::OptionTable<Options> kTable{"prog", note_usage, kRules, &Options::version};

// The table read in order, as a command without "answer first" reads it.
TEST(OptionTableTest, ReadsArgumentsInOrder) {
    const struct {
        std::vector<std::string> args;
        unsigned command;
        ParseOutcome outcome;
        std::uint32_t count;
        const char *path;
        bool flag;
        bool version;
        int usage_shown;
        const char *error;
    } cases[] = {
        {{}, kOnlySecond, ParseOutcome::run, 0, nullptr, false, false, 0, ""},
        {{"--count", "2", "-f", "--path", "-h"},
         kOnlySecond,
         ParseOutcome::run,
         2,
         "-h",
         true,
         false,
         0,
         ""},
        {{"--count", "9", "--count", "3"},
         kOnlySecond,
         ParseOutcome::run,
         3,
         nullptr,
         false,
         false,
         0,
         ""},
        {{"--count", "1"},
         kOnlySecond,
         ParseOutcome::exit_failure,
         0,
         nullptr,
         false,
         false,
         0,
         "Error: Option '--count' takes a whole number from 2 to 9, not '1'\n"},
        {{"--count", "10"},
         kOnlySecond,
         ParseOutcome::exit_failure,
         0,
         nullptr,
         false,
         false,
         0,
         "Error: Option '--count' takes a whole number from 2 to 9, not '10'\n"},
        {{"-f", "--count"},
         kOnlySecond,
         ParseOutcome::exit_failure,
         0,
         nullptr,
         true,
         false,
         0,
         "Error: Option '--count' needs a value\n"},
        {{"--path", "a", "--path", "b"},
         kOnlySecond,
         ParseOutcome::exit_failure,
         0,
         "a",
         false,
         false,
         0,
         "Error: Option '--path' is given twice\n"},
        {{"-f"},
         1,
         ParseOutcome::exit_failure,
         0,
         nullptr,
         false,
         false,
         0,
         "Error: Option '-f' does not apply to 'first'\n"},
        {{"--count", "4", "--help", "--count", "x"},
         kOnlySecond,
         ParseOutcome::exit_success,
         4,
         nullptr,
         false,
         false,
         1,
         ""},
        {{"--count", "x", "--help"},
         kOnlySecond,
         ParseOutcome::exit_failure,
         0,
         nullptr,
         false,
         false,
         0,
         "Error: Option '--count' takes a whole number from 2 to 9, not 'x'\n"},
        {{"--version", "--bogus"},
         kOnlySecond,
         ParseOutcome::exit_success,
         0,
         nullptr,
         false,
         true,
         0,
         ""},
        {{"--bogus=secret"},
         kOnlySecond,
         ParseOutcome::exit_failure,
         0,
         nullptr,
         false,
         false,
         0,
         "Error: Unknown option '--bogus=…'\n"},
        {{"stray"},
         kOnlySecond,
         ParseOutcome::exit_failure,
         0,
         nullptr,
         false,
         false,
         0,
         "Error: Unexpected argument 'stray'\n"},
    };
    for (const auto &c : cases) {
        std::vector<char *> argv;
        for (const std::string &arg : c.args) {
            argv.push_back(const_cast<char *>(arg.c_str()));
        }
        Options options;
        g_shown_for = &options;
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const ParseOutcome outcome =
            quorvel::cli::read_options(argv, kTable, options, "prog", {c.command, "first"});
        testing::internal::GetCapturedStdout();
        const std::string error = testing::internal::GetCapturedStderr();
        const std::string shown = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(outcome, c.outcome) << shown;
        EXPECT_EQ(options.count, c.count) << shown;
        EXPECT_STREQ(options.path, c.path) << shown;
        EXPECT_EQ(options.flag, c.flag) << shown;
        EXPECT_EQ(options.version, c.version) << shown;
        EXPECT_EQ(options.usage_shown, c.usage_shown) << shown;
        EXPECT_EQ(error, c.error) << shown;
    }
}

}  // namespace
