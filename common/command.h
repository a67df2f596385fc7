// What every shell command shares: its "Error: " lines, the
// numbers it takes as option values, the library's start and stop and the
// main() of those that hold secrets.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>

#include "internal/undumped.h"
#include "output.h"

namespace quorvel::cli {

enum class ParseOutcome { run, exit_success, exit_failure };

// Writes "Error: " and the formatted message as one line on standard error.
void report_error(const char *format, ...) noexcept __attribute__((format(printf, 1, 2)));

// A text from the command line as an error line may show it: nothing after
// an '=', nor from where a private key could begin (64 hex digits in a row,
// or "nsec1" in either case); "…" stands for what is left out.
class ShownText {
  public:
    explicit ShownText(std::string_view text) noexcept;
    const char *c_str() const noexcept { return text_.data(); }

  private:
    // Room for any path; a longer text is cut too.
    std::array<char, 4096> text_;
};

// The arguments after the program name.
std::span<char *const> arguments(int argc, char **argv) noexcept;

// Whether the text is one or more decimal digits and nothing else: no sign,
// blank, exponent or trailing text.
bool is_decimal_digits(std::string_view text) noexcept;

// Plain decimal digits of a value from 0 to max; no sign, blank or trailing text.
std::optional<std::uint32_t> parse_whole_number(std::string_view text, std::uint32_t max) noexcept;

// Starts the library for the object's lifetime; reports when it could not.
class LibrarySession {
  public:
    LibrarySession() noexcept;
    LibrarySession(const LibrarySession &) = delete;
    LibrarySession &operator=(const LibrarySession &) = delete;
    ~LibrarySession();

    bool started() const noexcept { return started_; }

  private:
    bool started_;
};

// The exit status once the options are parsed: the parse's own, or that of
// run() with the library started.
template <typename Run>
int exit_status_after(ParseOutcome outcome, Run run) {
    switch (outcome) {
        case ParseOutcome::exit_success:
            return EXIT_SUCCESS;
        case ParseOutcome::exit_failure:
            return EXIT_FAILURE;
        case ParseOutcome::run:
            break;
    }
    const LibrarySession library;
    return library.started() ? run() : EXIT_FAILURE;
}

// The whole of main() for a command that holds keys or plaintexts: no core
// file is written, since it would keep them; the options are parsed, run()
// gets them with the library started, and standard output is delivered.
template <typename Options>
int run_secret_command(int argc, char **argv, ParseOutcome (*parse)(int, char **, Options &),
                       int (*run)(const Options &)) {
    keep_standard_streams_apart();
    forbid_core_dumps();
    Options options;
    const int status =
        exit_status_after(parse(argc, argv, options), [&options, run] { return run(options); });
    // Help and version go through stdio, which reports a failed write only when flushed.
    return deliver_standard_output() ? status : EXIT_FAILURE;
}

}  // namespace quorvel::cli
