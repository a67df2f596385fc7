// NIP-06 key pairs under a BIP-39 passphrase, which the library's own
// derivation does not take.
#pragma once

#include <cstddef>
#include <cstdint>

#include "internal/secure.h"

// A passphrase file is read whole, up to this many bytes.
inline constexpr std::size_t kMaxPassphrase = 4096;
using passphrase_text = quorvel::SecretArray<kMaxPassphrase + 1>;

// The bytes of the file at path, less one trailing newline, NUL-terminated.
// False after the failure has been reported (a NUL byte in the file included).
bool read_passphrase(const char *path, passphrase_text &passphrase) noexcept;

// The key pair of m/44'/1237'/account'/0/0 from the mnemonic's seed under
// passphrase: a status code as nostr_derive_keys_from_mnemonic gives.
int derive_with_passphrase(const char *mnemonic, const char *passphrase, std::int32_t account,
                           unsigned char *private_key32, unsigned char *public_key32) noexcept;
