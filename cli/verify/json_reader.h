// A strict reader of JSON text (RFC 8259) into json_value, reading values one
// at a time out of a longer text.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "json_value.h"

namespace quorvel::verify {

// Arrays and objects nest at most this deep, so that no input can exhaust
// the stack.
inline constexpr std::size_t kMaxJsonDepth = 1000;

struct json_read {
    std::optional<json_value> value;  // empty when the text is not JSON there
    std::size_t end = 0;              // just past the value, or where it went wrong
};

// Reads the one value that starts at offset (after any JSON white space) and
// nothing after it. Throws std::bad_alloc when memory runs out.
json_read read_json_value(std::string_view text, std::size_t offset);

}  // namespace quorvel::verify
