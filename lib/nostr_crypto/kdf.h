// HKDF-SHA256 and PBKDF2-HMAC-SHA512 for the rest of the library: the exported nostr_hkdf_* and
// nostr_pbkdf2_hmac_sha512 check their pointers and call these, which check the rest.
#pragma once

#include <cstddef>

namespace quorvel {

// salt may be null (the zero salt).
bool hkdf_extract(const unsigned char *salt, std::size_t salt_len, const unsigned char *ikm,
                  std::size_t ikm_len, unsigned char *prk32) noexcept;
// info may be null; okm_len from 1 to 255 * 32.
bool hkdf_expand(const unsigned char *prk, std::size_t prk_len, const unsigned char *info,
                 std::size_t info_len, unsigned char *okm, std::size_t okm_len) noexcept;
// output_len a whole number of 64-byte blocks.
bool pbkdf2_hmac_sha512(const unsigned char *password, std::size_t password_len,
                        const unsigned char *salt, std::size_t salt_len, int iterations,
                        unsigned char *output, std::size_t output_len) noexcept;

}  // namespace quorvel
