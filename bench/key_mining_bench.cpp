// Keys tried per second by the key search for leading zero bits, beside deriving each key afresh
// through the curve adapter (key pair, then its x-only public key), in the same run.
#include <benchmark/benchmark.h>
#include <quorvel.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Long enough to hide the search's start (one multiplication and a table of 1024 points).
constexpr auto kSearchSlice = std::chrono::milliseconds(300);

void start_library(benchmark::State &state) {
    // The other threads wait at the loop's start until this one is through.
    if (state.thread_index() == 0 && nostr_init() != NOSTR_SUCCESS) {
        state.SkipWithError("nostr_init failed");
    }
}

void BM_DeriveKeyPair(benchmark::State &state) {
    start_library(state);
    std::array<unsigned char, 32> seckey = {0x35, 0x01, 0x45, 0x41};
    seckey[31] = static_cast<unsigned char>(state.thread_index());
    std::array<unsigned char, 32> x{};
    std::uint64_t keys = 0;
    for (auto _ : state) {
        nostr_secp256k1_keypair keypair;
        nostr_secp256k1_xonly_pubkey xonly;
        if (nostr_secp256k1_keypair_create(&keypair, seckey.data()) != 1 ||
            nostr_secp256k1_keypair_xonly_pub(&xonly, &keypair) != 1 ||
            nostr_secp256k1_xonly_pubkey_serialize(x.data(), &xonly) != 1) {
            state.SkipWithError("derivation failed");
            break;
        }
        benchmark::DoNotOptimize(x.data());
        ++seckey[30];
        ++keys;
    }
    state.counters["keys_per_s_per_thread"] = benchmark::Counter(
        static_cast<double>(keys), benchmark::Counter::kIsRate | benchmark::Counter::kAvgThreads);
}

// Searches for 256 zero bits, which never succeeds, each for one slice.
void BM_MineKeyPow(benchmark::State &state) {
    start_library(state);
    std::uint64_t keys = 0;
    for (auto _ : state) {
        int stop = 0;
        nostr_key_mining_options options{};
        options.zero_bits = 256;
        options.stop = &stop;
        std::thread watch([&stop] {
            std::this_thread::sleep_for(kSearchSlice);
            __atomic_store_n(&stop, 1, __ATOMIC_RELAXED);
        });
        std::array<unsigned char, 32> key{};
        std::array<unsigned char, 32> pubkey{};
        const int status = nostr_mine_key(&options, key.data(), pubkey.data());
        watch.join();
        if (status != NOSTR_ERROR_CRYPTO_FAILED) {
            state.SkipWithError("the search did not end by its stop flag");
            break;
        }
        keys += options.attempts;
    }
    state.counters["keys_per_s_per_thread"] = benchmark::Counter(
        static_cast<double>(keys), benchmark::Counter::kIsRate | benchmark::Counter::kAvgThreads);
}

}  // namespace

BENCHMARK(BM_DeriveKeyPair)->UseRealTime()->Threads(1)->Threads(8);
BENCHMARK(BM_MineKeyPow)->UseRealTime()->Iterations(5)->Threads(1)->Threads(8);
