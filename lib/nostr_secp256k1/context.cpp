#include "nostr_secp256k1/context.h"

#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <span>

#include "internal/secure.h"
#include "nostr_secp256k1/curve.h"
#include "nostr_secp256k1/random.h"
#include "quorvel.h"

namespace {

constexpr unsigned int kContextFlags = SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY;
static_assert(kContextFlags == 0x301);

constexpr std::size_t kSeedSize = 32;

secp256k1_context *g_ctx = nullptr;

std::uint64_t clock_nanoseconds(clockid_t clock) noexcept {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000U +
           static_cast<std::uint64_t>(now.tv_nsec);
}

// Each call moves the state on by an odd constant and then mixes it, so the four words drawn for
// one seed come from four different states.
std::uint64_t splitmix64(std::uint64_t &state) noexcept {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15U);
    z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9U;
    z = (z ^ (z >> 27U)) * 0x94d049bb133111ebU;
    return z ^ (z >> 31U);
}

// The seed only blinds against side channels, so start must not fail for want
// of the random device (a bare chroot, say): clocks, process id and address
// layout then give a weaker seed that still differs from run to run.
void fill_seed_without_device(std::span<unsigned char, kSeedSize> seed) noexcept {
    std::uint64_t state = clock_nanoseconds(CLOCK_REALTIME) ^
                          (clock_nanoseconds(CLOCK_MONOTONIC) << 1U) ^
                          (static_cast<std::uint64_t>(getpid()) << 48U) ^
                          static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&g_ctx));
    for (std::size_t offset = 0; offset < seed.size(); offset += sizeof(std::uint64_t)) {
        const std::uint64_t word = splitmix64(state);
        std::memcpy(seed.data() + offset, &word, sizeof word);
    }
    quorvel::secure_wipe(&state, sizeof state);
}

void fill_seed(std::span<unsigned char, kSeedSize> seed) noexcept {
    if (!quorvel::fill_random(seed)) {
        fill_seed_without_device(seed);
    }
}

}  // namespace

namespace quorvel {

const secp256k1_context *curve_context() noexcept {
    return g_ctx;
}

}  // namespace quorvel

namespace quorvel::curve {

bool create_context() noexcept {
    if (g_ctx != nullptr) {
        return true;
    }
    g_ctx = secp256k1_context_create(kContextFlags);
    if (g_ctx == nullptr) {
        return false;
    }
    SecretArray<kSeedSize> seed;
    fill_seed(seed.span());
    if (secp256k1_context_randomize(g_ctx, seed.data()) != 1) {
        destroy_context();
        return false;
    }
    return true;
}

void destroy_context() noexcept {
    if (g_ctx != nullptr) {
        secp256k1_context_destroy(g_ctx);
        g_ctx = nullptr;
    }
}

}  // namespace quorvel::curve

int nostr_secp256k1_context_create(void) {
    return quorvel::curve::create_context() ? 1 : 0;
}

void nostr_secp256k1_context_destroy(void) {
    quorvel::curve::destroy_context();
}
