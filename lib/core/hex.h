// Hex texts for the rest of the library, as nostr_bytes_to_hex and nostr_hex_to_bytes write and
// read them once their pointers are checked.
#pragma once

#include <cstddef>

namespace quorvel {

// 2 * len lower-case digits and a NUL.
void bytes_to_hex(const unsigned char *bytes, std::size_t len, char *hex) noexcept;
// Exactly 2 * len digits of either case, nothing else.
bool hex_to_bytes(const char *hex, unsigned char *bytes, std::size_t len) noexcept;

}  // namespace quorvel
