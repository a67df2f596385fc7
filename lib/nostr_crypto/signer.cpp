#include "nostr_crypto/signer.h"

#include "nostr_secp256k1/curve.h"

namespace quorvel {

Signer::Signer(std::span<const unsigned char, 32> private_key) noexcept {
    nostr_secp256k1_xonly_pubkey xonly;
    valid_ = curve::keypair_create(keypair_.get(), private_key.data()) &&
             curve::keypair_xonly_pub(xonly, keypair_.get()) &&
             curve::xonly_pubkey_serialize(public_key_.data(), xonly);
    if (!valid_) {
        public_key_.fill(0);
    }
}

bool Signer::sign(std::span<const unsigned char, 32> message,
                  std::span<unsigned char, kSignatureSize> signature) const noexcept {
    return valid_ &&
           curve::schnorrsig_sign32(signature.data(), message.data(), keypair_.get(), nullptr);
}

bool verify_xonly(std::span<const unsigned char, kSignatureSize> signature,
                  std::span<const unsigned char, 32> message,
                  std::span<const unsigned char, kXonlyKeySize> public_key) noexcept {
    nostr_secp256k1_xonly_pubkey key;
    return curve::xonly_pubkey_parse(key, public_key.data()) &&
           curve::schnorrsig_verify(signature.data(), message.data(), key);
}

}  // namespace quorvel
