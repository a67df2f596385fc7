// ECDH for both direct-message schemes, and the hash callback behind it.
#pragma once

namespace quorvel {

// The x coordinate of private_key32 times the x-only public_key32 lifted to even y.
bool shared_secret(const unsigned char *private_key32, const unsigned char *public_key32,
                   unsigned char *shared_secret32) noexcept;

}  // namespace quorvel

extern "C" {

// Copies x32 to output and ignores y32 and data, so that the curve library's
// ECDH yields the bare x coordinate instead of a hash of the point. Always 1.
int ecdh_hash_function_copy_x(unsigned char *output, const unsigned char *x32,
                              const unsigned char *y32, void *data);
}
