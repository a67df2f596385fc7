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

// Writes out what stdio holds for standard output (help and version texts).
// False after reporting why, a closed or full output included.
bool flush_standard_output() noexcept;

}  // namespace quorvel::cli
