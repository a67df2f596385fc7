// The checks quorvel-verify makes on one event, and the line that reports them.
#pragma once

#include <string_view>

#include "json_value.h"

// The proof-of-work target that the event's nonce tag commits to (NIP-13:
// its third entry).
struct PowCommitment {
    enum class Kind { none, committed, unreadable };
    Kind state = Kind::none;
    unsigned target = 0;
};

struct EventReport {
    // What keeps the value from being checked at all: "json", "event" or the
    // first member that is missing or malformed. Null for a checked event.
    const char *invalid = nullptr;
    std::string_view id = "-";  // the id member's text when it is well formed
    bool id_ok = false;         // id is the hash of the event's NIP-01 serialization
    bool sig_ok = false;        // sig is a BIP-340 signature of id by pubkey
    bool pow_ok = false;
    int bits = 0;  // leading zero bits of id
    PowCommitment commitment;

    bool passed() const noexcept { return invalid == nullptr && id_ok && sig_ok && pow_ok; }
};

// What the line says for input that does not parse as JSON.
EventReport unparsable_report() noexcept;

// Checks one JSON value as an event, as nostr-tools reads it, demanding
// min_pow bits. The report may point into the value. Throws std::bad_alloc
// when memory runs out.
EventReport check_event(const quorvel::verify::JsonValue &event, unsigned min_pow);

// Writes the report's line on standard output.
void print_report(const EventReport &report) noexcept;
