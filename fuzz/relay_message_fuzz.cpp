// Relay messages: any frame a relay may send reads as one message, only an OK
// names an event or accepts one, and what the relay says, as the terminal is
// shown it, is UTF-8 text without a byte that moves the cursor, ends the line
// or starts a terminal command.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "internal/utf8.h"
#include "relay_message.h"
#include "terminal_text.h"

namespace {

using quorvel::fuzz::require;
using Kind = quorvel::relay::RelayMessage::Kind;

// C0 controls and DEL, C1 controls (U+0080 to U+009F), and the line and paragraph separators.
bool is_terminal_safe(const std::string &shown) {
    if (!quorvel::is_valid_utf8(shown)) {
        return false;
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto byte = static_cast<unsigned char>(shown[i]);
        const auto next = i + 1 < shown.size() ? static_cast<unsigned char>(shown[i + 1]) : 0;
        const auto third = i + 2 < shown.size() ? static_cast<unsigned char>(shown[i + 2]) : 0;
        if (byte < 0x20 || byte == 0x7F || (byte == 0xC2 && next >= 0x80 && next <= 0x9F) ||
            (byte == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9))) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // The frame as the WebSocket hands it over: bytes with a length, no NUL after them.
    const std::string_view frame(reinterpret_cast<const char *>(data), size);
    const quorvel::relay::RelayMessage message = quorvel::relay::read_relay_message(frame);
    if (message.type != Kind::ok) {
        require(!message.accepted && message.event_id.empty(), "only an OK answers an event");
    }
    if (message.type == Kind::malformed) {
        require(!message.text.empty(), "a malformed frame says what is wrong");
    }
    for (const std::string_view said : {std::string_view(message.text), frame}) {
        require(is_terminal_safe(quorvel::cli::escape_for_terminal(said)),
                "relay text reaches the terminal escaped");
    }
    return 0;
}
