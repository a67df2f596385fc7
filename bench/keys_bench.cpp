// What a wallet user waits for: the BIP-39 seed (2048 rounds of HMAC-SHA512)
// and the whole NIP-06 derivation, beside OpenSSL's PBKDF2 on the same input;
// and an encrypted key's scrypt at each cost it may name, encrypting and
// decrypting.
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
// BIP-39 salts its PBKDF2 with the word "mnemonic" followed by the passphrase. The library call
// gets only "TREZOR" and must add the prefix itself, while OpenSSL gets the joined string, so both
// benchmarks derive the same seed.
constexpr std::string_view kSalt = "mnemonicTREZOR";
constexpr int kIterations = 2048;
constexpr std::size_t kSeedSize = 64;

void BM_MnemonicToSeed(benchmark::State &state) {
    std::array<unsigned char, kSeedSize> seed{};
    for (auto _ : state) {
        if (nostr_bip39_mnemonic_to_seed(kMnemonic.data(), "TREZOR", seed.data(), seed.size()) !=
            0) {
            // SkipWithError only marks the run as failed and does not leave the loop, so the break
            // has to follow it.
            state.SkipWithError("nostr_bip39_mnemonic_to_seed failed");
            break;
        }
        // The seed is never read, so its address is handed out and memory clobbered to keep the
        // compiler from treating the writes as dead.
        benchmark::DoNotOptimize(seed.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MnemonicToSeed)->Unit(benchmark::kMicrosecond);

void BM_OpenSslPbkdf2(benchmark::State &state) {
    std::array<unsigned char, kSeedSize> seed{};
    const auto *salt = reinterpret_cast<const unsigned char *>(kSalt.data());
    for (auto _ : state) {
        // Password and salt go in with explicit lengths, without their terminating NULs. Success
        // is 1 here, whereas the nostr_ calls in this file report it as 0.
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

// For steps that need nothing prepared: it reports success, so run_started goes straight on to its
// loop.
constexpr auto kNoSetup = [] { return true; };

// With the library started, runs setup once and then step in each iteration; each says whether
// it worked.
template <typename Setup, typename Step>
void run_started(benchmark::State &state, const char *failure, Setup setup, Step step) {
    if (nostr_init() != NOSTR_SUCCESS) {
        state.SkipWithError("nostr_init failed");
        return;
    }
    // Setup runs before the timed loop, so its cost stays out of the result. The library is
    // already started here, so a failure has to clean up before returning.
    if (!setup()) {
        state.SkipWithError("setup failed");
        nostr_cleanup();
        return;
    }
    for (auto _ : state) {
        if (!step()) {
            state.SkipWithError(failure);
            break;
        }
        // Steps pass their output buffer to DoNotOptimize. This clobber then makes the compiler
        // assume those bytes are read, so one iteration's writes cannot be dropped as overwritten
        // by the next.
        benchmark::ClobberMemory();
    }
    // Reached after a full run and after a failed step alike, so a successful nostr_init is paired
    // with one cleanup.
    nostr_cleanup();
}

void BM_Nip06Derivation(benchmark::State &state) {
    std::array<unsigned char, 32> private_key{};
    std::array<unsigned char, 32> public_key{};
    // The step captures the local buffers by reference, which holds because run_started calls it
    // only before returning.
    run_started(state, "nostr_derive_keys_from_mnemonic failed", kNoSetup, [&] {
        const int status = nostr_derive_keys_from_mnemonic(kMnemonic.data(), 0, private_key.data(),
                                                           public_key.data());
        benchmark::DoNotOptimize(public_key.data());
        return status == NOSTR_SUCCESS;
    });
}
BENCHMARK(BM_Nip06Derivation)->Unit(benchmark::kMicrosecond);

constexpr std::array<unsigned char, 32> kPrivateKey = {
    0x35, 0x01, 0x45, 0x41, 0x35, 0x01, 0x45, 0x41, 0x35, 0x01, 0x45, 0x41, 0x35, 0x01, 0x45, 0x41,
    0x35, 0x01, 0x45, 0x41, 0x35, 0x01, 0x45, 0x41, 0x35, 0x01, 0x45, 0x41, 0x35, 0x01, 0x45, 0x41};
constexpr const char *kPassphrase = "correct horse";
constexpr unsigned char kKeySecurity = 2;

// The argument is log_n. Scrypt takes 2^log_n KiB: up to 20, 1 GiB; 21 and 22 would take 2 and 4.
void BM_NcryptsecEncrypt(benchmark::State &state) {
    std::array<char, NOSTR_NCRYPTSEC_SIZE> text{};
    const auto log_n = static_cast<int>(state.range(0));
    run_started(state, "nostr_ncryptsec_encrypt failed", kNoSetup, [&] {
        const int status = nostr_ncryptsec_encrypt(kPrivateKey.data(), kPassphrase, log_n,
                                                   kKeySecurity, text.data(), text.size());
        benchmark::DoNotOptimize(text.data());
        return status == NOSTR_SUCCESS;
    });
}
// DenseRange registers one run for each integer from the minimum to 20 inclusive. One step up in
// log_n doubles the memory, so 19 takes 512 MiB where 20 takes 1 GiB.
BENCHMARK(BM_NcryptsecEncrypt)
    ->DenseRange(NOSTR_NCRYPTSEC_MIN_LOG_N, 20)
    ->Unit(benchmark::kMillisecond);

void BM_NcryptsecDecrypt(benchmark::State &state) {
    std::array<char, NOSTR_NCRYPTSEC_SIZE> text{};
    std::array<unsigned char, 32> private_key{};
    // Passed as the setup step, so it runs once, untimed, after nostr_init, and leaves in text
    // what the timed step decrypts. If it fails, the run is skipped before any decryption.
    const auto encrypt = [&] {
        return nostr_ncryptsec_encrypt(kPrivateKey.data(), kPassphrase, NOSTR_NCRYPTSEC_MIN_LOG_N,
                                       kKeySecurity, text.data(), text.size()) == NOSTR_SUCCESS;
    };
    run_started(state, "nostr_ncryptsec_decrypt failed", encrypt, [&] {
        // Decryption is given no log_n. The cost it pays is the one the text was encrypted with,
        // here the minimum.
        const int status =
            nostr_ncryptsec_decrypt(text.data(), kPassphrase, private_key.data(), nullptr);
        benchmark::DoNotOptimize(private_key.data());
        return status == NOSTR_SUCCESS;
    });
}
BENCHMARK(BM_NcryptsecDecrypt)->Unit(benchmark::kMillisecond);

}  // namespace
