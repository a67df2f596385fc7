// The JSON objects quorvel-key prints for keys.
#pragma once

#include <cstddef>

#include "key_bytes.h"
#include "output.h"

// "nsec" or "npub" and the 60 characters that nostr_key_to_bech32 adds, its NUL included.
inline constexpr std::size_t kBech32KeySize = 4 + 60;

// {"seckey", "nsec", "pubkey", "npub"} of a key pair; null when memory ran out.
quorvel::cli::SecretJson key_pair_json(const unsigned char *private_key32,
                                       const unsigned char *public_key32) noexcept;

// {"pubkey", "npub"}; null when memory ran out.
quorvel::cli::SecretJson public_key_json(const unsigned char *public_key32) noexcept;

// {"type", "hex"}: what decode prints for an nsec, an npub or a note.
quorvel::cli::SecretJson decoded_key_json(const char *type, const unsigned char *key32) noexcept;

// Adds the member name with the 64 hex digits of the 32 bytes; false when
// memory ran out.
bool add_hex_member(cJSON *object, const char *name, const unsigned char *bytes32) noexcept;

// Prints the object as one line and returns the exit status; a null object
// is reported as memory that ran out.
int print_key_json(const quorvel::cli::SecretJson &json) noexcept;
