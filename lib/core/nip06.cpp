// The NIP-06 key pair: BIP-39 seed, then BIP-32 along m/44'/1237'/account'/0/0.
#include "core/nip06.h"

#include <quorvel.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "internal/secure.h"
#include "internal/utf8.h"
#include "internal/wiped.h"
#include "nostr_crypto/hd_keys.h"

namespace {

constexpr std::uint32_t kHardened = 0x80000000;
constexpr std::size_t kSeedSize = 64;
constexpr std::size_t kKeySize = 32;

// account is 0 to 2^31 - 1, the hardened 0' to 2^31 - 1'.
std::array<std::uint32_t, 5> nip06_path(int account) noexcept {
    const std::uint32_t account_index = static_cast<std::uint32_t>(account) | kHardened;
    return {kHardened + 44, kHardened + 1237, account_index, 0, 0};
}

}  // namespace

int nostr_derive_keys_from_mnemonic_with_passphrase(const char *mnemonic, const char *passphrase,
                                                    int account, unsigned char *private_key32,
                                                    unsigned char *public_key32) {
    // A negative account would otherwise wrap to an unhardened index. A NULL
    // passphrase is refused, not read as the empty one: a caller who lost it
    // would get keys it never asked for. Nor has text that is not UTF-8 an
    // NFKD form to hash.
    if (mnemonic == nullptr || passphrase == nullptr || account < 0 || private_key32 == nullptr ||
        public_key32 == nullptr || !quorvel::is_valid_utf8(passphrase)) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    return quorvel::nip06_keys(mnemonic, passphrase, account, private_key32, public_key32);
}

int quorvel::nip06_keys(const char *mnemonic, const char *passphrase, int account,
                        unsigned char *private_key32, unsigned char *public_key32) noexcept {
    if (!mnemonic_listed(mnemonic)) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    SecretArray<kSeedSize> seed;
    Wiped<nostr_bip32_key> master;
    Wiped<nostr_bip32_key> key;
    const std::array<std::uint32_t, 5> path = nip06_path(account);
    if (!mnemonic_seed(mnemonic, passphrase, seed.span()) ||
        !bip32_master_key(seed.span(), master.get()) ||
        !bip32_derive_path(master.get(), path, key.get())) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    std::memcpy(private_key32, key.get().private_key, kKeySize);
    // Without the parity byte the compressed key is the x-only key.
    std::memcpy(public_key32, key.get().public_key + 1, kKeySize);
    return NOSTR_SUCCESS;
}

int nostr_derive_keys_from_mnemonic(const char *mnemonic, int account, unsigned char *private_key32,
                                    unsigned char *public_key32) {
    return nostr_derive_keys_from_mnemonic_with_passphrase(mnemonic, "", account, private_key32,
                                                           public_key32);
}
