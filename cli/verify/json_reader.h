// A strict reader of JSON text (RFC 8259) into json_value, reading values one
// after another out of a stream of input.
#pragma once

#include <cstddef>
#include <functional>

#include "byte_stream.h"
#include "json_value.h"

namespace quorvel::verify {

// Arrays and objects nest at most this deep, so that no input can exhaust
// the stack.
inline constexpr std::size_t kMaxJsonDepth = 1000;

// Takes one item as soon as it has been read; false stops the reading.
using ItemSink = std::function<bool(const JsonValue &)>;

// Reads the one value that starts at the stream's next byte (after any JSON
// white space) and nothing after it, handing on its items: the elements of an
// array, or any other value whole. Each item is one value of the stream,
// bounded by its limit. False where the text is not JSON, the stream standing
// at the byte where that showed, or when on_item said stop. Throws
// std::bad_alloc when memory runs out.
bool read_json_items(ByteStream &in, const ItemSink &on_item);

}  // namespace quorvel::verify
