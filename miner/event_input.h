// Reading the event text from standard input or from a file.
#pragma once

#include <memory>

#include "internal/cjson_owner.h"

using event_text = std::unique_ptr<char, quorvel::FreeDeleter>;

// The whole of standard input as one text, or null after reporting why.
event_text read_stdin_json();

// The text of the file at path, or null after reporting why.
event_text read_event_file(const char *path);

// The JSON value at the start of the text (what follows it is ignored), or
// null after reporting why. A \u0000 inside a string is refused: cJSON would
// cut the string there and so sign less than it was given.
quorvel::CjsonPtr parse_event(const char *text);
