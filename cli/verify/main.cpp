// quorvel-verify: checks the id, signature and proof of work of Nostr events.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command.h"
#include "event_stream.h"
#include "input.h"
#include "options.h"

namespace {

using quorvel::cli::report_error;

// Per input: room for tens of thousands of events.
constexpr std::size_t kMaxInput = 64 * 1024 * 1024;

enum class source_outcome { verified, unreadable, out_of_memory };

source_outcome verify_source(const quorvel::cli::input_source &source, event_verifier &verifier) {
    quorvel::cli::input_text text;
    if (!quorvel::cli::read_input(source, kMaxInput, text)) {
        return source_outcome::unreadable;
    }
    return verifier.verify_text(text.view()) ? source_outcome::verified
                                             : source_outcome::out_of_memory;
}

int verify_all(const verify_options &options) {
    event_verifier verifier(options.min_pow);
    bool all_read = true;
    // An unreadable file is reported and passed over; the others still get their verdicts.
    for (const quorvel::cli::input_source &source : options.inputs) {
        const source_outcome outcome = verify_source(source, verifier);
        if (outcome == source_outcome::out_of_memory) {
            return EXIT_FAILURE;
        }
        all_read = all_read && outcome == source_outcome::verified;
    }
    if (std::fflush(stdout) != 0) {
        report_error("Cannot write output: %s", std::strerror(errno));
        return EXIT_FAILURE;
    }
    if (all_read && verifier.events() == 0) {
        report_error("No events received");
        return EXIT_FAILURE;
    }
    return all_read && verifier.all_passed() ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace

int main(int argc, char **argv) {
    verify_options options;
    const quorvel::cli::parse_outcome outcome = parse_verify_options(argc, argv, options);
    return quorvel::cli::exit_status_after(outcome, [&options] { return verify_all(options); });
}
