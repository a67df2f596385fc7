// quorvel-verify: checks the id, signature and proof of work of Nostr events.
#include <cstdlib>
#include <new>

#include "byte_stream.h"
#include "command.h"
#include "event_stream.h"
#include "input.h"
#include "options.h"
#include "output.h"

namespace {

using quorvel::cli::report_error;

// An event, or an array's element: room for any event relays pass on.
constexpr std::size_t kMaxEvent = 64 * 1024 * 1024;

// False for a source that could not be read to its end (reported).
bool verify_source(const quorvel::cli::InputSource &source, EventVerifier &verifier) {
    ByteStream in(source, kMaxEvent, EventVerifier::write_out);
    if (!in.opened()) {
        return false;
    }
    verifier.verify_stream(in);
    return !in.failed();
}

int verify_all(const VerifyOptions &options) {
    EventVerifier verifier(options.min_pow);
    bool all_read = true;
    // An unreadable file is reported and passed over; the others still get their verdicts.
    for (const quorvel::cli::InputSource &source : options.inputs) {
        all_read = verify_source(source, verifier) && all_read;
        if (verifier.output_failed()) {
            return EXIT_FAILURE;
        }
    }
    if (all_read && verifier.events() == 0) {
        report_error("No events received");
        return EXIT_FAILURE;
    }
    return all_read && verifier.all_passed() ? EXIT_SUCCESS : EXIT_FAILURE;
}

int run(int argc, char **argv) {
    VerifyOptions options;
    const quorvel::cli::ParseOutcome outcome = parse_verify_options(argc, argv, options);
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
