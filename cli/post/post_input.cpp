#include "post_input.h"

#include <quorvel.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "command.h"
#include "event_input.h"
#include "input.h"
#include "key_input.h"

namespace {

using quorvel::cli::InputText;
using quorvel::cli::report_error;

// As much as quorvel-mine takes.
constexpr std::size_t kMaxEvent = 1048576;

// The event text, after the key when that comes first on standard input.
bool read_key_and_event(const PostOptions &options, PostInput &input, InputText &text,
                        std::string_view &event) {
    const bool key_on_stdin = input.has_key && std::string_view(options.key_file) == "-";
    if (key_on_stdin && options.event_path == nullptr) {
        return quorvel::cli::read_key_and_body(options.key_file, kMaxEvent, text, input.key, event,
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
    if (!quorvel::cli::read_text_input({options.event_path}, kMaxEvent, text)) {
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

bool is_signed(const cJSON *event) {
    if (nostr_verify_event(event) != NOSTR_SUCCESS) {
        report_error("The event is not validly signed (give --key-file to mine and sign it)");
        return false;
    }
    return true;
}

// A signed event keeps the work it has: without a key it cannot be mined again.
bool has_pow(const cJSON *event, std::uint32_t pow) {
    std::array<unsigned char, 32> id{};
    const char *hex = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(event, "id"));
    const int bits =
        nostr_hex_to_bytes(hex, id.data(), id.size()) == 0 ? nostr_leading_zero_bits(id.data()) : 0;
    if (static_cast<std::uint32_t>(bits) < pow) {
        report_error(
            "The event has %d leading zero bits, less than --pow %u, and cannot be mined "
            "again without --key-file",
            bits, pow);
        return false;
    }
    return true;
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
    input.event = parse_event(body.data());
    if (!input.event) {
        return false;
    }
    return input.has_key ? can_mine(input.event.get())
                         : is_signed(input.event.get()) && has_pow(input.event.get(), options.pow);
}
