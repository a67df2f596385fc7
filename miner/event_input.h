// The event text, from the file named with -e or else from standard input.
#pragma once

#include "input.h"
#include "internal/cjson_owner.h"

// Reads the event text from path, or from standard input when it is null.
// False after reporting why.
bool read_event_text(const char *path, quorvel::cli::InputText &text);

// The one JSON value of the text (white space may surround it), or null after
// reporting why. A \u0000 inside a string is refused: cJSON would cut the
// string there and so sign less than it was given.
quorvel::CjsonPtr parse_event(const char *text);
