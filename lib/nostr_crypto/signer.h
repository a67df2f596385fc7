// One key pair for every signature of a call: a search derives it once, takes its public key
// from it and signs its winner with it, instead of deriving the pair anew at each step.
#pragma once

#include <quorvel.h>

#include <array>
#include <cstddef>
#include <span>

#include "internal/wiped.h"

namespace quorvel {

inline constexpr std::size_t kXonlyKeySize = 32;
inline constexpr std::size_t kSignatureSize = 64;

class Signer {
  public:
    // An empty signer for an invalid key, or while the library is stopped.
    explicit Signer(std::span<const unsigned char, 32> private_key) noexcept;

    explicit operator bool() const noexcept { return valid_; }
    // The BIP-340 (x-only) public key; zeros for an empty signer.
    const std::array<unsigned char, kXonlyKeySize> &public_key() const noexcept {
        return public_key_;
    }
    // A deterministic BIP-340 signature (no aux randomness); false for an empty signer.
    bool sign(std::span<const unsigned char, 32> message,
              std::span<unsigned char, kSignatureSize> signature) const noexcept;

  private:
    // Holds the secret key: wiped with the signer, which lives no longer than its call.
    Wiped<nostr_secp256k1_keypair> keypair_;
    std::array<unsigned char, kXonlyKeySize> public_key_{};
    bool valid_ = false;
};

// Whether signature is a BIP-340 signature of message by the x-only key; false also for a key
// that is not on the curve, or while the library is stopped.
bool verify_xonly(std::span<const unsigned char, kSignatureSize> signature,
                  std::span<const unsigned char, 32> message,
                  std::span<const unsigned char, kXonlyKeySize> public_key) noexcept;

}  // namespace quorvel
