#include "post_input.h"

#include <quorvel.h>

#include <array>
#include <cstdint>

#include "command.h"
#include "event_input.h"

namespace {

using quorvel::cli::report_error;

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
    input.event = quorvel::cli::read_key_and_event(
        {options.key_file, options.event_path, options.passphrase_file}, input.key);
    if (!input.event) {
        return false;
    }
    return input.has_key ? quorvel::cli::can_be_mined(input.event.get())
                         : is_signed(input.event.get()) && has_pow(input.event.get(), options.pow);
}
