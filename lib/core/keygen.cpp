// Fresh keys from the system's random device, through the curve adapter's reader.
#include <quorvel.h>

#include <span>

#include "internal/secure.h"
#include "internal/utf8.h"

namespace {

// Makes keys from one random draw per call, by either of two routes. nostr_generate_keypair uses
// the drawn bytes as the private key itself, while the mnemonic calls turn them into words and
// derive the pair from those along the NIP-06 path. Arguments are checked before the draw, and a
// failed device has a different status from failed key work. Results are written straight into the
// caller's buffers, so they count only when the call returns NOSTR_SUCCESS.
constexpr std::size_t kKeySize = 32;
// 128 bits, which BIP-39 extends with 4 checksum bits to 132, or 12 words of 11 bits.
constexpr std::size_t kMnemonicEntropy = 16;
// The encoder is given no buffer size, so this minimum is what bounds its writing.
constexpr std::size_t kMinMnemonicBuffer = 256;

// One draw of out.size() bytes: NOSTR_SUCCESS or NOSTR_ERROR_IO_FAILED.
int read_random_device(std::span<unsigned char> out) noexcept {
    // The reader reports success as 1, unlike the key functions below, where it is 0.
    return nostr_secp256k1_get_random_bytes(out.data(), out.size()) == 1 ? NOSTR_SUCCESS
                                                                         : NOSTR_ERROR_IO_FAILED;
}

}  // namespace

int nostr_generate_keypair(unsigned char *private_key32, unsigned char *public_key32) {
    if (private_key32 == nullptr || public_key32 == nullptr) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    const int status = read_random_device({private_key32, kKeySize});
    if (status != NOSTR_SUCCESS) {
        return status;
    }
    // No second draw: bytes outside the key range fail the call.
    if (nostr_ec_private_key_verify(private_key32) != 0 ||
        nostr_ec_public_key_from_private_key(private_key32, public_key32) != 0) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    return NOSTR_SUCCESS;
}

int nostr_generate_mnemonic_and_keys_with_passphrase(char *mnemonic, size_t mnemonic_size,
                                                     const char *passphrase, int account,
                                                     unsigned char *private_key32,
                                                     unsigned char *public_key32) {
    // Everything is checked before the device is read and the mnemonic written.
    if (mnemonic == nullptr || mnemonic_size < kMinMnemonicBuffer || passphrase == nullptr ||
        !quorvel::is_valid_utf8(passphrase) || account < 0 || private_key32 == nullptr ||
        public_key32 == nullptr) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    quorvel::SecretArray<kMnemonicEntropy> entropy;
    const int status = read_random_device(entropy.span());
    if (status != NOSTR_SUCCESS) {
        return status;
    }
    if (nostr_bip39_mnemonic_from_bytes(entropy.data(), entropy.size(), mnemonic) != 0) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    // The derivation validates the mnemonic again and its status is returned unchanged. The words
    // are already in the caller's buffer by then, even if this step fails.
    return nostr_derive_keys_from_mnemonic_with_passphrase(mnemonic, passphrase, account,
                                                           private_key32, public_key32);
}

int nostr_generate_mnemonic_and_keys(char *mnemonic, size_t mnemonic_size, int account,
                                     unsigned char *private_key32, unsigned char *public_key32) {
    // Argument checks are left to the called function, which makes them before it writes anything.
    return nostr_generate_mnemonic_and_keys_with_passphrase(mnemonic, mnemonic_size, "", account,
                                                            private_key32, public_key32);
}
