// The one reader of "key, then event" of the mining commands: the private key from a key file
// or standard input's first line, then the event from the file named with -e or the rest of
// standard input, with one set of limits and messages.
#pragma once

#include <cjson/cJSON.h>

#include <cstddef>
#include <string_view>

#include "input.h"
#include "internal/cjson_owner.h"
#include "key_bytes.h"

namespace quorvel::cli {

struct EventSources {
    const char *key_file = nullptr;    // null: no key to read; "-": standard input's first line
    const char *event_path = nullptr;  // null: standard input (after the key line, if there)
    const char *passphrase_path = nullptr;
};

// How much event text a command takes. Standard input's is quorvel-mine's two bytes short of
// its buffer, which its too-large line names (kMinerEventLimits).
struct EventLimits {
    std::size_t file_bytes;
    std::size_t stdin_bytes;
};

inline constexpr EventLimits kMinerEventLimits = {1048576, 1048576 - 2};

// Reads the key (when sources.key_file names one) into key, then the event text into text, which
// body views (NUL-terminated). False after reporting why.
bool read_key_and_event_text(const EventSources &sources, const EventLimits &limits,
                             PrivateKey &key, InputText &text, std::string_view &body);

// read_key_and_event_text within quorvel-mine's limits, and the one event parsed: the object,
// or null after reporting why.
CjsonPtr read_key_and_event(const EventSources &sources, PrivateKey &key);

// False, after saying why, for an event no search can accept: retrying would not change that,
// so it is refused before any mining starts.
bool can_be_mined(const cJSON *event);

// The one JSON value of the text (white space may surround it), or null after
// reporting why. A \u0000 inside a string is refused: cJSON would cut the
// string there and so sign less than it was given.
CjsonPtr parse_event(const char *text);

}  // namespace quorvel::cli
