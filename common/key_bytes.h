// The 32-byte keys the commands hold: private keys in storage that is wiped,
// x-only public keys as plain bytes.
#pragma once

#include <quorvel.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "internal/secure.h"

namespace quorvel::cli {

inline constexpr std::size_t kKeySize = 32;
using PrivateKey = SecretArray<kKeySize>;
using PublicKey = std::array<unsigned char, kKeySize>;

// The curve point whose x coordinate is x32, as BIP-340 reads a public key;
// nullopt when there is none (about half of all values). Reports nothing.
std::optional<nostr_secp256k1_xonly_pubkey> xonly_point(const unsigned char *x32) noexcept;

// The NIP-19 text a NIP-21 URI holds after its "nostr:" (in either case); a text without that
// scheme is returned whole. The scheme never carries a private key: callers refuse an nsec.
std::string_view without_nostr_scheme(std::string_view text) noexcept;

}  // namespace quorvel::cli
