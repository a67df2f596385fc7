// quorvel-verify: checks the id, signature and proof of work of Nostr events.
#include <cstdlib>
#include <new>

#include "command.h"
#include "event_stream.h"
#include "input.h"
#include "options.h"
#include "output.h"

namespace {

using quorvel::cli::report_error;

// Per input: room for tens of thousands of events.
constexpr std::size_t kMaxInput = 64 * 1024 * 1024;

// False for a source that could not be read (reported).
bool verify_source(const quorvel::cli::input_source &source, event_verifier &verifier) {
    quorvel::cli::input_text text;
    if (!quorvel::cli::read_input(source, kMaxInput, text)) {
        return false;
    }
    verifier.verify_text(text.view());
    return true;
}

int verify_all(const verify_options &options) {
    event_verifier verifier(options.min_pow);
    bool all_read = true;
    // An unreadable file is reported and passed over; the others still get their verdicts.
    for (const quorvel::cli::input_source &source : options.inputs) {
        all_read = verify_source(source, verifier) && all_read;
    }
    if (all_read && verifier.events() == 0) {
        report_error("No events received");
        return EXIT_FAILURE;
    }
    return all_read && verifier.all_passed() ? EXIT_SUCCESS : EXIT_FAILURE;
}

int run(int argc, char **argv) {
    verify_options options;
    const quorvel::cli::parse_outcome outcome = parse_verify_options(argc, argv, options);
    return quorvel::cli::exit_status_after(outcome, [&options] { return verify_all(options); });
}

}  // namespace

int main(int argc, char **argv) {
    quorvel::cli::keep_standard_streams_apart();
    try {
        const int status = run(argc, argv);
        return quorvel::cli::deliver_standard_output() ? status : EXIT_FAILURE;
    } catch (const std::bad_alloc &) {
        report_error("Memory allocation failed");
        return EXIT_FAILURE;
    }
}
