// Relay messages: any frame a relay may send reads as one message, and only an
// OK names an event or accepts one.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "relay_message.h"

using quorvel::fuzz::require;
using Kind = quorvel::relay::RelayMessage::Kind;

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
    return 0;
}
