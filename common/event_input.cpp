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

constexpr std::size_t kMaxEventFile = 1048576;
// Standard input takes two bytes less than 1 MiB; its too-large line names the whole MiB.
constexpr std::size_t kStdinBuffer = 1048576;
constexpr std::size_t kMaxStdin = kStdinBuffer - 2;

void report_event_too_large(const InputSource &source, std::size_t) noexcept {
    if (source.path != nullptr) {
        report_error("Event file too large (max %zu bytes)", kMaxEventFile);
    } else {
        report_error("Input too large (max %zu bytes)", kStdinBuffer);
    }
}

// The event text from path, or from standard input when it is null.
bool read_event_text(const char *path, InputText &text) {
    const std::size_t limit = path != nullptr ? kMaxEventFile : kMaxStdin;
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
bool read_event_after_key_line(InputText &text, PrivateKey &key, const char *passphrase_path,
                               std::string_view &event) {
    if (!read_key_and_body("-", kMaxStdin, text, key, event, passphrase_path)) {
        return false;
    }
    if (event.size() > kMaxStdin) {
        report_event_too_large({}, kMaxStdin);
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
bool read_key_then_event_text(const EventSources &sources, PrivateKey &key, InputText &text) {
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
    return read_event_text(sources.event_path, text);
}

}  // namespace

CjsonPtr read_key_and_event(const EventSources &sources, PrivateKey &key) {
    InputText text;
    std::string_view event;
    const bool key_line_first = sources.key_file != nullptr &&
                                std::string_view(sources.key_file) == "-" &&
                                sources.event_path == nullptr;
    if (key_line_first) {
        if (!read_event_after_key_line(text, key, sources.passphrase_path, event)) {
            return nullptr;
        }
    } else {
        if (!read_key_then_event_text(sources, key, text)) {
            return nullptr;
        }
        event = {text.c_str(), text.view().size()};
    }
    return parse_event(event.data());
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
