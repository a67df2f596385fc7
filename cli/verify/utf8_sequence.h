// Well-formed UTF-8 (RFC 3629), as JSON text must be.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel::verify {

// The length of the well-formed sequence that text begins with, or 0 when it
// begins with none: an overlong form, an encoded surrogate, a code point
// above U+10FFFF, a sequence cut short or a stray continuation byte.
std::size_t utf8_sequence_length(std::string_view text) noexcept;

}  // namespace quorvel::verify
