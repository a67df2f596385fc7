// What a wallet user waits for: the BIP-39 seed (2048 rounds of HMAC-SHA512)
// and the whole NIP-06 derivation, beside OpenSSL's PBKDF2 on the same input.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <quorvel.h>

#include <array>
#include <cstring>
#include <string_view>

namespace {

// The first 12-word BIP-39 English vector, seeded with the passphrase "TREZOR".
constexpr std::string_view kMnemonic =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "about";
constexpr std::string_view kSalt = "mnemonicTREZOR";
constexpr int kIterations = 2048;
constexpr std::size_t kSeedSize = 64;

void BM_MnemonicToSeed(benchmark::State &state) {
    std::array<unsigned char, kSeedSize> seed{};
    for (auto _ : state) {
        if (nostr_bip39_mnemonic_to_seed(kMnemonic.data(), "TREZOR", seed.data(), seed.size()) !=
            0) {
            state.SkipWithError("nostr_bip39_mnemonic_to_seed failed");
            break;
        }
        benchmark::DoNotOptimize(seed.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MnemonicToSeed)->Unit(benchmark::kMicrosecond);

void BM_OpenSslPbkdf2(benchmark::State &state) {
    std::array<unsigned char, kSeedSize> seed{};
    const auto *salt = reinterpret_cast<const unsigned char *>(kSalt.data());
    for (auto _ : state) {
        if (PKCS5_PBKDF2_HMAC(kMnemonic.data(), static_cast<int>(kMnemonic.size()), salt,
                              static_cast<int>(kSalt.size()), kIterations, EVP_sha512(),
                              static_cast<int>(seed.size()), seed.data()) != 1) {
            state.SkipWithError("PKCS5_PBKDF2_HMAC failed");
            break;
        }
        benchmark::DoNotOptimize(seed.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OpenSslPbkdf2)->Unit(benchmark::kMicrosecond);

void BM_Nip06Derivation(benchmark::State &state) {
    if (nostr_init() != NOSTR_SUCCESS) {
        state.SkipWithError("nostr_init failed");
        return;
    }
    std::array<unsigned char, 32> private_key{};
    std::array<unsigned char, 32> public_key{};
    for (auto _ : state) {
        if (nostr_derive_keys_from_mnemonic(kMnemonic.data(), 0, private_key.data(),
                                            public_key.data()) != NOSTR_SUCCESS) {
            state.SkipWithError("nostr_derive_keys_from_mnemonic failed");
            break;
        }
        benchmark::DoNotOptimize(public_key.data());
        benchmark::ClobberMemory();
    }
    nostr_cleanup();
}
BENCHMARK(BM_Nip06Derivation)->Unit(benchmark::kMicrosecond);

}  // namespace
