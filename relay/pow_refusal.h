// What a relay asks for when it refuses an event for its proof of work.
#pragma once

#include <optional>
#include <string_view>

namespace quorvel::relay {

struct PowRefusal {
    // The work asked for is on the author's key ("pubkey"), which mining the
    // event cannot give.
    bool about_key = false;
    // The leading zero bits asked for (past 256 read as 257); nullopt when no
    // figure in the message can be told to be the need.
    std::optional<unsigned> need;
};

// Reads a refusal that begins with "pow:", or one that names "pubkey" and
// "pow"; nullopt for any other message. The need is the figure tied to need,
// needed, require(s|d), minimum, min, at least, less than, "<" or
// "difficulty N)"; else the one figure left once those of a hex string and
// the event's own (after got, has, "N bits of work") are set aside.
std::optional<PowRefusal> read_pow_refusal(std::string_view message);

}  // namespace quorvel::relay
