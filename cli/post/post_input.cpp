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

namespace {

using quorvel::cli::InputText;
using quorvel::cli::report_error;

// Room for the gift wraps of a long private message (quorvel-msg open reads as much).
constexpr std::size_t kMaxInput = std::size_t{1} << 26;
constexpr quorvel::cli::EventLimits kPostLimits = {kMaxInput, kMaxInput};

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
        quorvel::CjsonPtr event = quorvel::cli::parse_event(text.c_str());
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
    return quorvel::cli::can_be_mined(item.event.get());
}

}  // namespace

bool read_post_input(const PostOptions &options, PostInput &input) {
    input.has_key = options.key_file != nullptr;
    InputText text;
    std::string_view body;
    if (!quorvel::cli::read_key_and_event_text(
            {options.key_file, options.event_path, options.passphrase_file}, kPostLimits, input.key,
            text, body)) {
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
