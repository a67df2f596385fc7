// base64 decoding (RFC 4648 alphabet) and the buffer sizes of both directions,
// internal to the direct-message schemes.
#pragma once

#include <cstddef>

// Characters base64_encode writes for byte_count bytes, the NUL not counted.
constexpr std::size_t base64_encoded_length(std::size_t byte_count) noexcept {
    return 4 * ((byte_count + 2) / 3);
}

// Bytes base64_decode needs for a text of text_length characters: 3 * ceil(n / 4).
constexpr std::size_t base64_decoded_capacity(std::size_t text_length) noexcept {
    return 3 * ((text_length + 3) / 4);
}

// base64_encode once its pointers are checked.
std::size_t base64_encode_text(const unsigned char *data, std::size_t len, char *output,
                               std::size_t output_size) noexcept;

// Decodes the NUL-terminated text into output, which must hold
// base64_decoded_capacity(n) bytes for a text of n characters. Returns the bytes
// written; 0 for an empty text or on the first invalid character (earlier
// groups may be written by then).
std::size_t base64_decode(const char *text, unsigned char *output) noexcept;
