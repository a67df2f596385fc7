// ChaCha20 for the rest of the library; the exported chacha20_* functions check their
// pointers and call the same code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

// input XOR the keystream from block counter on; false, nothing written, for a text that
// needs a block past counter 2^32 - 1. output may be input itself.
bool chacha20_xor(const std::uint8_t *key32, std::uint32_t counter, const std::uint8_t *nonce12,
                  const std::uint8_t *input, std::uint8_t *output, std::size_t length) noexcept;

}  // namespace quorvel
