// The ECDH hash callback behind ecdh_shared_secret.
#pragma once

extern "C" {

// Copies x32 to output and ignores y32 and data, so that the curve library's
// ECDH yields the bare x coordinate instead of a hash of the point. Always 1.
int ecdh_hash_function_copy_x(unsigned char *output, const unsigned char *x32,
                              const unsigned char *y32, void *data);
}
