#include "passphrase.h"

#include <quorvel.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "input.h"
#include "internal/wiped.h"

namespace {

constexpr std::uint32_t kHardened = 0x80000000;
constexpr std::size_t kSeedSize = 64;
constexpr std::size_t kKeySize = 32;

}  // namespace

bool read_passphrase(const char *path, passphrase_text &passphrase) noexcept {
    quorvel::cli::input_text text;
    // A NUL would end the passphrase early for the C functions that take it.
    if (!quorvel::cli::read_text_input({path}, kMaxPassphrase, text)) {
        return false;
    }
    std::string_view bytes = text.view();
    // What an editor or `echo` adds is not part of the passphrase.
    if (bytes.ends_with('\n')) {
        bytes.remove_suffix(1);
    }
    auto *end = std::ranges::copy(bytes, passphrase.data()).out;
    *end = '\0';
    return true;
}

int derive_with_passphrase(const char *mnemonic, const char *passphrase, std::int32_t account,
                           unsigned char *private_key32, unsigned char *public_key32) noexcept {
    // The library's derivation checks the words the same way before it hashes them.
    if (account < 0 || nostr_bip39_mnemonic_validate(mnemonic) != 0) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    const std::array<std::uint32_t, 5> path = {
        kHardened | 44, kHardened | 1237, kHardened | static_cast<std::uint32_t>(account), 0, 0};
    quorvel::SecretArray<kSeedSize> seed;
    quorvel::Wiped<nostr_bip32_key> master;
    quorvel::Wiped<nostr_bip32_key> child;
    if (nostr_bip39_mnemonic_to_seed(mnemonic, passphrase, seed.data(), seed.size()) != 0 ||
        nostr_bip32_key_from_seed(seed.data(), seed.size(), &master.get()) != 0 ||
        nostr_bip32_derive_path(&master.get(), path.data(), path.size(), &child.get()) != 0) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    std::memcpy(private_key32, child.get().private_key, kKeySize);
    // The compressed key less its parity byte is the x-only key.
    std::memcpy(public_key32, child.get().public_key + 1, kKeySize);
    return NOSTR_SUCCESS;
}
