#include "event_stream.h"

#include "event_check.h"
#include "input.h"
#include "json_reader.h"

namespace {

using quorvel::verify::json_value;

std::size_t skip_blanks(std::string_view text, std::size_t offset) noexcept {
    while (offset < text.size() && quorvel::cli::is_blank(text[offset])) {
        ++offset;
    }
    return offset;
}

// Input that does not parse is passed over to the end of the line it fails
// on, so one bad line costs one verdict.
std::size_t after_line(std::string_view text, std::size_t offset) noexcept {
    const std::size_t newline = text.find('\n', offset);
    return newline == std::string_view::npos ? text.size() : newline + 1;
}

}  // namespace

void event_verifier::verify_text(std::string_view text) {
    for (std::size_t offset = skip_blanks(text, 0); offset < text.size();
         offset = skip_blanks(text, offset)) {
        const quorvel::verify::json_read read = quorvel::verify::read_json_value(text, offset);
        if (read.value) {
            verify_value(*read.value);
            offset = read.end;
        } else {
            record(unparsable_report());
            offset = after_line(text, read.end);
        }
    }
}

void event_verifier::verify_value(const json_value &value) {
    if (const json_value::array *events = value.as_array()) {
        for (const json_value &event : *events) {
            record(check_event(event, min_pow_));
        }
    } else {
        record(check_event(value, min_pow_));
    }
}

void event_verifier::record(const event_report &report) noexcept {
    print_report(report);
    ++events_;
    if (!report.passed()) {
        ++failures_;
    }
}
