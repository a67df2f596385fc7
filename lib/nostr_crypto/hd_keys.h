// BIP-39 mnemonics and BIP-32 derivation for the rest of the library: the exported
// nostr_bip39_* and nostr_bip32_* check their pointers and call these.
#pragma once

#include <quorvel.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvel {

// Words all from the list, and a count BIP-39 allows; the checksum is not read.
bool mnemonic_listed(const char *mnemonic) noexcept;
// entropy of 16 to 32 bytes; mnemonic holds the longest text that many bytes make.
bool mnemonic_from_entropy(std::span<const unsigned char> entropy, char *mnemonic) noexcept;
// The 64-byte seed; passphrase may be null (the empty one).
bool mnemonic_seed(const char *mnemonic, const char *passphrase,
                   std::span<unsigned char, 64> seed) noexcept;

bool bip32_master_key(std::span<const unsigned char> seed, nostr_bip32_key &master) noexcept;
// key may be master itself; a path of no steps is refused.
bool bip32_derive_path(const nostr_bip32_key &master, std::span<const std::uint32_t> path,
                       nostr_bip32_key &key) noexcept;

}  // namespace quorvel
