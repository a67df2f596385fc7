// Results on standard output: JSON objects and lines of text that may hold secrets.
#pragma once

#include <cjson/cJSON.h>

#include <memory>
#include <string_view>

namespace quorvel::cli {

// Deletes a tree after wiping every string value in it.
struct WipingCjsonDeleter {
    void operator()(cJSON *item) const noexcept;
};
using SecretJson = std::unique_ptr<cJSON, WipingCjsonDeleter>;

// Writes the object as compact JSON and a newline. False after reporting why.
bool print_json_line(cJSON *object) noexcept;

// Writes the text and a newline. False after reporting why.
bool print_line(std::string_view text) noexcept;

// Writes the text exactly, nothing added. False after reporting why.
bool print_text(std::string_view text) noexcept;

// A standard stream that is closed would hand its number to the next file
// opened (debug.log, an input file), and results would go there. Call first:
// it holds such a stream with /dev/null opened for reading, so writes fail.
// It also ignores SIGPIPE, so a write to a pipe without a reader fails with
// EPIPE and is reported, rather than ending the process without a word.
void keep_standard_streams_apart() noexcept;

// Writes out and closes standard output: a result counts only once it has
// left the process. False after reporting why, a closed or full output included.
bool deliver_standard_output() noexcept;

}  // namespace quorvel::cli
