#include "post_input.h"

#include <quorvel.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "command.h"
#include "event_input.h"
#include "input.h"
#include "key_input.h"

namespace {

using quorvel::cli::InputText;
using quorvel::cli::report_error;

// Room for the gift wraps of a long private message (quorvel-msg open reads as much).
constexpr std::size_t kMaxInput = std::size_t{1} << 26;

// The event text, after the key when that comes first on standard input.
bool read_key_and_event(const PostOptions &options, PostInput &input, InputText &text,
                        std::string_view &event) {
    const bool key_on_stdin = input.has_key && std::string_view(options.key_file) == "-";
    if (key_on_stdin && options.event_path == nullptr) {
        return quorvel::cli::read_key_and_body(options.key_file, kMaxInput, text, input.key, event,
                                               options.passphrase_file);
    }
    if (key_on_stdin) {
        InputText key_line;
        std::string_view rest;
        if (!quorvel::cli::read_key_and_body(options.key_file, 0, key_line, input.key, rest,
                                             options.passphrase_file)) {
            return false;
        }
    } else if (input.has_key && !quorvel::cli::read_key_from_file(options.key_file, input.key,
                                                                  options.passphrase_file)) {
        return false;
    }
    if (!quorvel::cli::read_text_input({options.event_path}, kMaxInput, text)) {
        return false;
    }
    event = {text.c_str(), text.view().size()};
    return true;
}

bool can_mine(const cJSON *event) {
    const char *problem = nostr_pow_event_problem(event);
    if (problem != nullptr) {
        report_error("%s", problem);
    }
    return problem == nullptr;
}

// A signed event keeps the work it has: it is published as it is.
bool has_pow(const cJSON *event, std::uint32_t pow, bool has_key) {
    std::array<unsigned char, 32> id{};
    const char *hex = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(event, "id"));
    const int bits =
        nostr_hex_to_bytes(hex, id.data(), id.size()) == 0 ? nostr_leading_zero_bits(id.data()) : 0;
    if (static_cast<std::uint32_t>(bits) < pow) {
        report_error(
            "The event has %d leading zero bits, less than --pow %u, and cannot be mined "
            "again %s",
            bits, pow, has_key ? "once signed" : "without --key-file");
        return false;
    }
    return true;
}

// Each JSON value of the body, parsed as quorvel-mine parses its event.
bool parse_events(std::string_view body, std::vector<PostEvent> &events) {
    for (body = quorvel::cli::trim_blanks(body); !body.empty();
         body = quorvel::cli::trim_blanks(body)) {
        const char *end = nullptr;
        const quorvel::CjsonPtr extent(
            cJSON_ParseWithLengthOpts(body.data(), body.size(), &end, false));
        const std::size_t length =
            extent ? static_cast<std::size_t>(end - body.data()) : body.size();
        const std::string text(body.substr(0, length));
        quorvel::CjsonPtr event = parse_event(text.c_str());
        if (!event) {
            return false;
        }
        events.push_back({std::move(event)});
        body.remove_prefix(length);
    }
    return true;
}

// Whether the event can be published: as it is when it is signed, else mined with the key.
bool check_event(const PostOptions &options, bool has_key, PostEvent &item) {
    if (nostr_verify_event(item.event.get()) == NOSTR_SUCCESS) {
        return has_pow(item.event.get(), options.pow, has_key);
    }
    if (!has_key) {
        report_error("The event is not validly signed (give --key-file to mine and sign it)");
        return false;
    }
    item.mine = true;
    return can_mine(item.event.get());
}

}  // namespace

bool read_post_input(const PostOptions &options, PostInput &input) {
    input.has_key = options.key_file != nullptr;
    InputText text;
    std::string_view body;
    if (!read_key_and_event(options, input, text, body)) {
        return false;
    }
    if (quorvel::cli::trim_blanks(body).empty()) {
        report_error("No input received");
        return false;
    }
    if (!parse_events(body, input.events)) {
        return false;
    }
    for (PostEvent &item : input.events) {
        if (!check_event(options, input.has_key, item)) {
            return false;
        }
    }
    return true;
}
