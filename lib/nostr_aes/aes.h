// AES-256 for the rest of the library and the tests: the FIPS-197 key schedule and CBC in place.
// The exported AES_* functions check their pointers and call the same code.
#pragma once

#include <quorvel.h>

#include <cstddef>
#include <cstdint>

// The 60 schedule words w[0] to w[59] of a 256-bit key, 4 bytes each, in order.
void KeyExpansion(std::uint8_t round_keys[240], const std::uint8_t key[32]) noexcept;

namespace quorvel::aes {

void set_key_and_iv(AES_context &ctx, const std::uint8_t *key32, const std::uint8_t *iv16) noexcept;
// Whole 16-byte blocks of buf; a shorter tail is left as it is.
void cbc_encrypt(AES_context &ctx, std::uint8_t *buf, std::size_t length) noexcept;
void cbc_decrypt(AES_context &ctx, std::uint8_t *buf, std::size_t length) noexcept;

}  // namespace quorvel::aes
