// The event text, from the file named with -e or else from standard input.
#pragma once

#include <string_view>

#include "input.h"
#include "internal/cjson_owner.h"
#include "key_bytes.h"

// Reads the event text from path, or from standard input when it is null.
// False after reporting why.
bool read_event_text(const char *path, quorvel::cli::InputText &text);

// Reads the private key from the first line of standard input and the event
// text from the rest, which event views (NUL-terminated). False after
// reporting why.
bool read_event_after_key_line(quorvel::cli::InputText &text, quorvel::cli::PrivateKey &key,
                               const char *passphrase_path, std::string_view &event);

// The one JSON value of the text (white space may surround it), or null after
// reporting why. A \u0000 inside a string is refused: cJSON would cut the
// string there and so sign less than it was given.
quorvel::CjsonPtr parse_event(const char *text);
