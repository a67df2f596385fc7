/*
 * Reads the event as text and turns it into a cJSON tree that the caller owns. The text comes from
 * a file or standard input, or from what follows a key line there; parse_event then needs it
 * NUL-terminated and accepts exactly one JSON value with blanks around it.
 */
#include "event_input.h"

#include <cjson/cJSON.h>

#include <cstddef>
#include <string_view>

#include "command.h"
#include "key_input.h"

namespace {

using quorvel::cli::report_error;

constexpr std::size_t kMaxEventFile = 1048576;
// Standard input takes two bytes less than 1 MiB; its too-large line names the whole MiB.
constexpr std::size_t kStdinBuffer = 1048576;
constexpr std::size_t kMaxStdin = kStdinBuffer - 2;

// The size passed in goes unused: standard input stops at 1048574 bytes but its message names
// 1048576.
void report_event_too_large(const quorvel::cli::InputSource &source, std::size_t) noexcept {
    if (source.path != nullptr) {
        report_error("Event file too large (max %zu bytes)", kMaxEventFile);
    } else {
        report_error("Input too large (max %zu bytes)", kStdinBuffer);
    }
}

}  // namespace

bool read_event_text(const char *path, quorvel::cli::InputText &text) {
    const std::size_t limit = path != nullptr ? kMaxEventFile : kMaxStdin;
    if (!quorvel::cli::read_text_input({path}, limit, text, report_event_too_large)) {
        return false;
    }
    if (path == nullptr && text.view().empty()) {
        report_error("No input received");
        return false;
    }
    return true;
}

bool read_event_after_key_line(quorvel::cli::InputText &text, quorvel::cli::PrivateKey &key,
                               const char *passphrase_path, std::string_view &event) {
    if (!quorvel::cli::read_key_and_body("-", kMaxStdin, text, key, event, passphrase_path)) {
        return false;
    }
    if (event.size() > kMaxStdin) {
        report_event_too_large({}, kMaxStdin);
        return false;
    }
    // parse_event reads a C string, so a NUL would hide whatever follows it from the checks there.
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

quorvel::CjsonPtr parse_event(const char *text) {
    const char *end = nullptr;
    // False lets parsing stop after the first value, so {} x succeeds here with end just past the
    // brace, and the next check refuses the x.
    quorvel::CjsonPtr event(cJSON_ParseWithOpts(text, &end, false));
    if (!event) {
        report_error("Invalid JSON event format");
        return nullptr;
    }
    if (!quorvel::cli::trim_blanks(end).empty()) {
        report_error("Text follows the event; give one JSON object");
        return nullptr;
    }
    // Searches the source text up to end, because in the tree the string has already been cut.
    if (quorvel::cli::json_escapes_nul({text, static_cast<std::size_t>(end - text)})) {
        report_error("Event holds a \\u0000 (NUL) character, which cannot be signed");
        return nullptr;
    }
    return event;
}
