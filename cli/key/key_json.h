// The JSON objects quorvel-key prints for keys.
#pragma once

#include <cstddef>

#include "output.h"

inline constexpr std::size_t kKeySize = 32;
// "nsec" or "npub" and the 60 characters that nostr_key_to_bech32 adds, its NUL included.
inline constexpr std::size_t kBech32KeySize = 4 + 60;

// {"seckey", "nsec", "pubkey", "npub"} of a key pair; null when memory ran out.
quorvel::cli::SecretJson key_pair_json(const unsigned char *private_key32,
                                       const unsigned char *public_key32) noexcept;

// {"pubkey", "npub"}; null when memory ran out.
quorvel::cli::SecretJson public_key_json(const unsigned char *public_key32) noexcept;

// {"type", "hex"}: what decode prints for an nsec or an npub.
quorvel::cli::SecretJson decoded_key_json(const char *type, const unsigned char *key32) noexcept;
