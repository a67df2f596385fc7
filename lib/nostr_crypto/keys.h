// Keys for the rest of the library, as the exported nostr_ec_* functions give them once they
// have checked their pointers.
#pragma once

namespace quorvel {

// A private key the curve accepts: from 1 to the group order less one.
bool private_key_valid(const unsigned char *private_key32) noexcept;
// The BIP-340 (x-only) public key of a valid private key.
bool public_key_of(const unsigned char *private_key32, unsigned char *public_key32) noexcept;

}  // namespace quorvel
