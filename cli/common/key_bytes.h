// The 32-byte keys the commands hold: private keys in storage that is wiped,
// x-only public keys as plain bytes.
#pragma once

#include <quorvel.h>

#include <array>
#include <cstddef>
#include <optional>

#include "internal/secure.h"

namespace quorvel::cli {

inline constexpr std::size_t kKeySize = 32;
using PrivateKey = SecretArray<kKeySize>;
using PublicKey = std::array<unsigned char, kKeySize>;

// The curve point whose x coordinate is x32, as BIP-340 reads a public key;
// nullopt when there is none (about half of all values). Reports nothing.
std::optional<nostr_secp256k1_xonly_pubkey> xonly_point(const unsigned char *x32) noexcept;

}  // namespace quorvel::cli
