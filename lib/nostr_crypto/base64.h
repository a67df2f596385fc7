// base64 decoding (RFC 4648 alphabet), internal to the direct-message schemes.
#pragma once

#include <cstddef>

// Decodes the NUL-terminated text into output, which must hold 3 * ceil(n / 4)
// bytes for a text of n characters. Returns the bytes written; 0 for an empty
// text or on the first invalid character (earlier groups may be written by then).
std::size_t base64_decode(const char *text, unsigned char *output) noexcept;
