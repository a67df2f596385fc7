// Keys and BIP-340 signatures in the library's 0 / -1 style, over the curve adapter.
#include <array>
#include <cstring>
#include <span>

#include "nostr_crypto/signer.h"
#include "quorvel.h"

namespace {

constexpr std::size_t kCompressedSize = 33;
constexpr std::size_t kXonlySize = 32;

}  // namespace

int nostr_ec_private_key_verify(const unsigned char *private_key32) {
    if (private_key32 == nullptr) {
        return -1;
    }
    return nostr_secp256k1_ec_seckey_verify(private_key32) == 1 ? 0 : -1;
}

int nostr_ec_public_key_from_private_key(const unsigned char *private_key32,
                                         unsigned char *public_key32) {
    if (private_key32 == nullptr || public_key32 == nullptr) {
        return -1;
    }
    if (nostr_ec_private_key_verify(private_key32) != 0) {
        return -1;
    }
    nostr_secp256k1_pubkey pubkey;
    if (nostr_secp256k1_ec_pubkey_create(&pubkey, private_key32) != 1) {
        return -1;
    }
    std::array<unsigned char, kCompressedSize> compressed{};
    if (nostr_secp256k1_ec_pubkey_serialize_compressed(compressed.data(), &pubkey) != 1) {
        return -1;
    }
    // Drop the parity prefix: x alone is the BIP-340 key.
    std::memcpy(public_key32, compressed.data() + 1, kXonlySize);
    return 0;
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

int nostr_ec_sign(const unsigned char *private_key32, const unsigned char *msg32,
                  unsigned char *sig64) {
    return nostr_schnorr_sign(private_key32, msg32, sig64);
}
