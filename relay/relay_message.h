// What a relay says, read from one WebSocket text frame.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::relay {

struct RelayMessage {
    enum class Kind { ok, auth, notice, closed, other, malformed };
    Kind type = Kind::malformed;
    std::string event_id;   // OK: the event it answers
    bool accepted = false;  // OK: true or false
    // OK, NOTICE and CLOSED: the relay's message; AUTH: the challenge;
    // malformed: what is wrong with the frame.
    std::string text;
};

// Reads a frame as a NIP-01 relay-to-client message (NIP-42 for AUTH).
RelayMessage read_relay_message(std::string_view frame);

// The minimum proof of work a NIP-11 document announces
// (limitation.min_pow_difficulty); 0 when it announces none or is malformed.
int announced_min_pow(std::string_view document);

}  // namespace quorvel::relay
