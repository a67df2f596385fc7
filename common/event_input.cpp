#include "event_input.h"

#include <cjson/cJSON.h>
#include <quorvel.h>

#include <cstddef>
#include <string_view>

#include "command.h"
#include "input.h"
#include "key_input.h"

namespace quorvel::cli {
namespace {

// Standard input's too-large line names quorvel-mine's whole buffer, two bytes more than it takes.
constexpr std::size_t kMinerStdinBuffer = 1048576;

void report_event_too_large(const InputSource &source, std::size_t limit) noexcept {
    if (source.path != nullptr) {
        report_error("Event file too large (max %zu bytes)", limit);
    } else {
        report_error("Input too large (max %zu bytes)",
                     limit == kMinerEventLimits.stdin_bytes ? kMinerStdinBuffer : limit);
    }
}

// The event text from path, or from standard input when it is null.
bool read_event_text(const char *path, const EventLimits &limits, InputText &text) {
    const std::size_t limit = path != nullptr ? limits.file_bytes : limits.stdin_bytes;
    if (!read_text_input({path}, limit, text, report_event_too_large)) {
        return false;
    }
    if (path == nullptr && text.view().empty()) {
        report_error("No input received");
        return false;
    }
    return true;
}

// The key from standard input's first line and the event text from the rest of it.
bool read_event_after_key_line(const EventLimits &limits, InputText &text, PrivateKey &key,
                               const char *passphrase_path, std::string_view &event) {
    if (!read_key_and_body("-", limits.stdin_bytes, text, key, event, passphrase_path)) {
        return false;
    }
    if (event.size() > limits.stdin_bytes) {
        report_event_too_large({}, limits.stdin_bytes);
        return false;
    }
    if (event.find('\0') != std::string_view::npos) {
        report_error("Input holds a NUL byte");
        return false;
    }
    if (event.empty()) {
        report_error("No input received");
        return false;
    }
    return true;
}

// The key, when there is one to read, before the event text from the -e file or standard input.
bool read_key_then_event_text(const EventSources &sources, const EventLimits &limits,
                              PrivateKey &key, InputText &text) {
    if (sources.key_file != nullptr && std::string_view(sources.key_file) == "-") {
        InputText key_line;
        std::string_view rest;
        if (!read_key_and_body("-", 0, key_line, key, rest, sources.passphrase_path)) {
            return false;
        }
    } else if (sources.key_file != nullptr &&
               !read_key_from_file(sources.key_file, key, sources.passphrase_path)) {
        return false;
    }
    return read_event_text(sources.event_path, limits, text);
}

}  // namespace

bool read_key_and_event_text(const EventSources &sources, const EventLimits &limits,
                             PrivateKey &key, InputText &text, std::string_view &body) {
    const bool key_line_first = sources.key_file != nullptr &&
                                std::string_view(sources.key_file) == "-" &&
                                sources.event_path == nullptr;
    if (key_line_first) {
        return read_event_after_key_line(limits, text, key, sources.passphrase_path, body);
    }
    if (!read_key_then_event_text(sources, limits, key, text)) {
        return false;
    }
    body = {text.c_str(), text.view().size()};
    return true;
}

CjsonPtr read_key_and_event(const EventSources &sources, PrivateKey &key) {
    InputText text;
    std::string_view event;
    return read_key_and_event_text(sources, kMinerEventLimits, key, text, event)
               ? parse_event(event.data())
               : nullptr;
}

bool can_be_mined(const cJSON *event) {
    const char *problem = nostr_pow_event_problem(event);
    if (problem != nullptr) {
        report_error("%s", problem);
    }
    return problem == nullptr;
}

CjsonPtr parse_event(const char *text) {
    const char *end = nullptr;
    CjsonPtr event(cJSON_ParseWithOpts(text, &end, false));
    if (!event) {
        report_error("Invalid JSON event format");
        return nullptr;
    }
    if (!trim_blanks(end).empty()) {
        report_error("Text follows the event; give one JSON object");
        return nullptr;
    }
    if (json_escapes_nul({text, static_cast<std::size_t>(end - text)})) {
        report_error("Event holds a \\u0000 (NUL) character, which cannot be signed");
        return nullptr;
    }
    return event;
}

}  // namespace quorvel::cli
