#include "event_stream.h"

#include <optional>

#include "command.h"
#include "event_check.h"
#include "input.h"
#include "internal/cjson_owner.h"

namespace {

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

bool event_verifier::verify_text(std::string_view text) noexcept {
    for (std::size_t offset = skip_blanks(text, 0); offset < text.size();
         offset = skip_blanks(text, offset)) {
        const char *start = text.data() + offset;
        const char *end = nullptr;
        const quorvel::CjsonPtr value(
            cJSON_ParseWithLengthOpts(start, text.size() - offset, &end, false));
        // Where the value ended, or where the parse failed.
        const std::size_t stop =
            end != nullptr && end > start ? static_cast<std::size_t>(end - text.data()) : offset;
        if (!value || stop == offset) {
            record(unparsable_report());
            offset = after_line(text, stop);
        } else if (verify_value(value.get())) {
            offset = stop;
        } else {
            return false;
        }
    }
    return true;
}

bool event_verifier::verify_value(const cJSON *value) noexcept {
    if (!cJSON_IsArray(value)) {
        return verify_event(value);
    }
    const cJSON *event = nullptr;
    cJSON_ArrayForEach(event, value) {
        if (!verify_event(event)) {
            return false;
        }
    }
    return true;
}

bool event_verifier::verify_event(const cJSON *event) noexcept {
    const std::optional<event_report> report = check_event(event, min_pow_);
    if (!report) {
        quorvel::cli::report_error("Memory allocation failed");
        return false;
    }
    record(*report);
    return true;
}

void event_verifier::record(const event_report &report) noexcept {
    print_report(report);
    ++events_;
    if (!report.passed()) {
        ++failures_;
    }
}
