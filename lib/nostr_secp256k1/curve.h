// The adapter's C++ face for the rest of the library: the same operations as the exported
// nostr_secp256k1_* functions, which only check their pointers and call these. Every function
// fails, without touching its output, while the library is stopped.
#pragma once

#include <quorvel.h>

#include <cstddef>

namespace quorvel::curve {

// As nostr_secp256k1_context_create and _destroy.
bool create_context() noexcept;
void destroy_context() noexcept;

bool seckey_verify(const unsigned char *seckey32) noexcept;
bool pubkey_create(nostr_secp256k1_pubkey &pubkey, const unsigned char *seckey32) noexcept;
bool pubkey_parse(nostr_secp256k1_pubkey &pubkey, const unsigned char *input,
                  std::size_t input_len) noexcept;
bool pubkey_serialize_compressed(unsigned char *output33,
                                 const nostr_secp256k1_pubkey &pubkey) noexcept;
// The caller's key (or point) is kept when a tweak fails.
bool seckey_tweak_add(unsigned char *seckey32, const unsigned char *tweak32) noexcept;
bool seckey_tweak_mul(unsigned char *seckey32, const unsigned char *tweak32) noexcept;
// A valid key only.
bool seckey_negate(unsigned char *seckey32) noexcept;
bool pubkey_tweak_add(nostr_secp256k1_pubkey &pubkey, const unsigned char *tweak32) noexcept;
bool pubkey_tweak_mul(nostr_secp256k1_pubkey &pubkey, const unsigned char *tweak32) noexcept;
bool keypair_create(nostr_secp256k1_keypair &keypair, const unsigned char *seckey32) noexcept;
bool keypair_xonly_pub(nostr_secp256k1_xonly_pubkey &pubkey,
                       const nostr_secp256k1_keypair &keypair) noexcept;
bool xonly_pubkey_parse(nostr_secp256k1_xonly_pubkey &pubkey,
                        const unsigned char *input32) noexcept;
bool xonly_pubkey_serialize(unsigned char *output32,
                            const nostr_secp256k1_xonly_pubkey &pubkey) noexcept;
// aux_rand32 may be null.
bool schnorrsig_sign32(unsigned char *sig64, const unsigned char *msg32,
                       const nostr_secp256k1_keypair &keypair,
                       const unsigned char *aux_rand32) noexcept;
bool schnorrsig_verify(const unsigned char *sig64, const unsigned char *msg32,
                       const nostr_secp256k1_xonly_pubkey &pubkey) noexcept;
// hashfp may be null for the curve library's own hash.
bool ecdh(unsigned char *output, const nostr_secp256k1_pubkey &pubkey,
          const unsigned char *seckey32, nostr_secp256k1_ecdh_hash_function hashfp,
          void *data) noexcept;

}  // namespace quorvel::curve
