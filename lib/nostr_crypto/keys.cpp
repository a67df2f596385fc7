// Keys and BIP-340 signatures in the library's 0 / -1 style, over the curve adapter.
#include "nostr_crypto/keys.h"

#include <array>
#include <cstring>
#include <span>

#include "nostr_crypto/signer.h"
#include "nostr_secp256k1/curve.h"
#include "quorvel.h"

namespace {

constexpr std::size_t kCompressedSize = 33;
constexpr std::size_t kXonlySize = 32;

}  // namespace

namespace quorvel {

bool private_key_valid(const unsigned char *private_key32) noexcept {
    return curve::seckey_verify(private_key32);
}

bool public_key_of(const unsigned char *private_key32, unsigned char *public_key32) noexcept {
    nostr_secp256k1_pubkey pubkey;
    std::array<unsigned char, kCompressedSize> compressed{};
    if (!private_key_valid(private_key32) || !curve::pubkey_create(pubkey, private_key32) ||
        !curve::pubkey_serialize_compressed(compressed.data(), pubkey)) {
        return false;
    }
    // Drop the parity prefix: x alone is the BIP-340 key.
    std::memcpy(public_key32, compressed.data() + 1, kXonlySize);
    return true;
}

}  // namespace quorvel

int nostr_ec_private_key_verify(const unsigned char *private_key32) {
    return private_key32 != nullptr && quorvel::private_key_valid(private_key32) ? 0 : -1;
}

int nostr_ec_public_key_from_private_key(const unsigned char *private_key32,
                                         unsigned char *public_key32) {
    const bool present = private_key32 != nullptr && public_key32 != nullptr;
    return present && quorvel::public_key_of(private_key32, public_key32) ? 0 : -1;
}

int nostr_schnorr_sign(const unsigned char *private_key32, const unsigned char *msg32,
                       unsigned char *sig64) {
    if (msg32 == nullptr || sig64 == nullptr || private_key32 == nullptr) {
        return -1;
    }
    // Made afresh each time: a cached key pair would be a secret kept between calls.
    const quorvel::Signer signer(std::span<const unsigned char, 32>(private_key32, 32));
    return signer.sign(std::span<const unsigned char, 32>(msg32, 32),
                       std::span<unsigned char, quorvel::kSignatureSize>(sig64, 64))
               ? 0
               : -1;
}

// The same function under its older name.
int nostr_ec_sign(const unsigned char *private_key32, const unsigned char *msg32,
                  unsigned char *sig64) {
    return nostr_schnorr_sign(private_key32, msg32, sig64);
}
