#include "event_stream.h"

#include <cstdio>

#include "event_check.h"
#include "input.h"
#include "json_reader.h"

namespace {

using quorvel::verify::JsonValue;

void skip_blanks(ByteStream &in) noexcept {
    while (in.peek() >= 0 && quorvel::cli::is_blank(static_cast<char>(in.peek()))) {
        in.skip(1);
    }
}

// Input that does not parse is passed over to the end of the line it fails
// on, so one bad line costs one verdict.
void skip_line(ByteStream &in) noexcept {
    for (int c = in.peek(); c >= 0; c = in.peek()) {
        in.skip(1);
        if (c == '\n') {
            return;
        }
    }
}

}  // namespace

bool EventVerifier::write_out() noexcept {
    return std::fflush(stdout) == 0;
}

bool EventVerifier::output_failed() noexcept {
    return std::ferror(stdout) != 0;
}

void EventVerifier::verify_stream(ByteStream &in) {
    const auto check = [this](const JsonValue &event) {
        return record(check_event(event, min_pow_));
    };
    for (skip_blanks(in); in.peek() >= 0; skip_blanks(in)) {
        if (quorvel::verify::read_json_items(in, check)) {
            continue;
        }
        // Neither a cut read nor a lost output leaves anything to judge.
        if (in.failed() || output_failed() || !record(unparsable_report())) {
            return;
        }
        skip_line(in);
    }
}

bool EventVerifier::record(const EventReport &report) noexcept {
    print_report(report);
    ++events_;
    if (!report.passed()) {
        ++failures_;
    }
    return !output_failed();
}
