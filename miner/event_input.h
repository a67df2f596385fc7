// Reading the event text from standard input or from a file.
#pragma once

#include <memory>

#include "internal/cjson_owner.h"

using event_text = std::unique_ptr<char, quorvel::FreeDeleter>;

// The whole of standard input as one text, or null after reporting why.
event_text read_stdin_json();

// The text of the file at path, or null after reporting why.
event_text read_event_file(const char *path);
