// The NIP-06 key pair for the rest of the library, once the caller has checked what the
// exported nostr_derive_keys_from_mnemonic_with_passphrase checks first.
#pragma once

namespace quorvel {

// passphrase valid UTF-8, account from 0 to 2^31 - 1: a status code.
int nip06_keys(const char *mnemonic, const char *passphrase, int account,
               unsigned char *private_key32, unsigned char *public_key32) noexcept;

}  // namespace quorvel
