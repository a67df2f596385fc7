// SHA-256 with the ARMv8 SHA-2 instructions (FEAT_SHA256): one stream for ordinary hashing, and
// kStreams independent streams interleaved for the search, so that each fills the others'
// sha256h latency. Built with -march=armv8-a+crypto, only on aarch64.
#include "nostr_crypto/sha256/detail.h"

#if defined(QUORVEL_HAVE_ARMV8)

#include <arm_neon.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "nostr_crypto/sha2.h"

namespace quorvel::sha256::detail {
namespace {

constexpr std::size_t kStreams = 2;

// sha256h and sha256h2 work on {a, b, c, d} and {e, f, g, h}, lowest lane first: the state's
// own word order, so no shuffles on the way in or out.
struct State {
    uint32x4_t abcd;
    uint32x4_t efgh;
};

template <std::size_t N>
using States = std::array<State, N>;

[[gnu::always_inline]] inline State load_state(const std::uint32_t words[8]) noexcept {
    return {vld1q_u32(words), vld1q_u32(words + 4)};
}

[[gnu::always_inline]] inline void store_state(const State &state,
                                               std::uint32_t words[8]) noexcept {
    vst1q_u32(words, state.abcd);
    vst1q_u32(words + 4, state.efgh);
}

[[gnu::always_inline]] inline uint32x4_t load_message_words(const unsigned char *bytes) noexcept {
    return vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(bytes)));
}

// sha256h2 needs a..d as they were before sha256h updated them.
[[gnu::always_inline]] inline void four_rounds(State &state, uint32x4_t words_plus_k) noexcept {
    const uint32x4_t abcd = state.abcd;
    state.abcd = vsha256hq_u32(state.abcd, state.efgh, words_plus_k);
    state.efgh = vsha256h2q_u32(state.efgh, abcd, words_plus_k);
}

template <std::size_t N>
[[gnu::always_inline]] inline void add_states(States<N> &states, const States<N> &start) noexcept {
    for (std::size_t s = 0; s < N; ++s) {
        states[s].abcd = vaddq_u32(states[s].abcd, start[s].abcd);
        states[s].efgh = vaddq_u32(states[s].efgh, start[s].efgh);
    }
}

// One 64-byte block of each stream, its schedule worked out four words at a time.
template <std::size_t N>
[[gnu::always_inline]] inline void compress_blocks(
    States<N> &states, const std::array<const unsigned char *, N> &blocks) noexcept {
    const States<N> start = states;
    uint32x4_t w[N][4];
    for (std::size_t s = 0; s < N; ++s) {
        for (std::size_t g = 0; g < 4; ++g) {
            w[s][g] = load_message_words(blocks[s] + 16 * g);
        }
    }
#pragma GCC unroll 16
    for (std::size_t g = 0; g < 16; ++g) {
        const uint32x4_t k = vld1q_u32(K.data() + 4 * g);
        for (std::size_t s = 0; s < N; ++s) {
            if (g >= 4) {
                w[s][g % 4] = vsha256su1q_u32(vsha256su0q_u32(w[s][g % 4], w[s][(g + 1) % 4]),
                                              w[s][(g + 2) % 4], w[s][(g + 3) % 4]);
            }
            four_rounds(states[s], vaddq_u32(w[s][g % 4], k));
        }
    }
    add_states(states, start);
}

// A block every stream shares, from its precomputed W[t] + K[t].
template <std::size_t N>
[[gnu::always_inline]] inline void compress_scheduled_block(States<N> &states,
                                                            const std::uint32_t *kw) noexcept {
    const States<N> start = states;
#pragma GCC unroll 16
    for (std::size_t g = 0; g < 16; ++g) {
        const uint32x4_t words_plus_k = vld1q_u32(kw + 4 * g);
        for (std::size_t s = 0; s < N; ++s) {
            four_rounds(states[s], words_plus_k);
        }
    }
    add_states(states, start);
}

template <std::size_t N>
[[gnu::always_inline]] inline void compress_tails(States<N> &states,
                                                  const unsigned char *const *tails,
                                                  std::size_t b) noexcept {
    std::array<const unsigned char *, N> blocks;
    for (std::size_t s = 0; s < N; ++s) {
        blocks[s] = tails[s] + 64 * b;
    }
    compress_blocks<N>(states, blocks);
}

// The blocks before plan.first_block are the same in every tail, so the streams start from the
// state entering it; the shared blocks after the last varying one have their schedules ready.
template <std::size_t N>
[[gnu::always_inline]] inline States<N> search_states(const SearchPlan &plan,
                                                      const unsigned char *const *tails) noexcept {
    States<N> states;
    states.fill(load_state(plan.entry_state));
    for (std::size_t b = plan.first_block; b < plan.nblocks; ++b) {
        if (const std::uint32_t *kw = plan.schedule_of(b)) {
            compress_scheduled_block<N>(states, kw);
        } else {
            compress_tails<N>(states, tails, b);
        }
    }
    return states;
}

void compress_armv8(std::uint32_t state[8], const unsigned char *blocks,
                    std::size_t nblocks) noexcept {
    States<1> states = {load_state(state)};
    for (std::size_t b = 0; b < nblocks; ++b) {
        compress_tails<1>(states, &blocks, b);
    }
    store_state(states[0], state);
}

void compress_batch_armv8(const std::uint32_t midstate[8], const unsigned char *const *tails,
                          std::size_t nblocks, std::uint32_t (*out)[8]) noexcept {
    States<kStreams> states;
    states.fill(load_state(midstate));
    for (std::size_t b = 0; b < nblocks; ++b) {
        compress_tails<kStreams>(states, tails, b);
    }
    for (std::size_t s = 0; s < kStreams; ++s) {
        store_state(states[s], out[s]);
    }
}

void search_armv8(const SearchPlan &plan, const unsigned char *const *tails,
                  std::uint32_t (*out)[8]) noexcept {
    const States<kStreams> states = search_states<kStreams>(plan, tails);
    for (std::size_t s = 0; s < kStreams; ++s) {
        store_state(states[s], out[s]);
    }
}

void search_first_armv8(const SearchPlan &plan, const unsigned char *const *tails,
                        std::uint32_t *first) noexcept {
    const States<kStreams> states = search_states<kStreams>(plan, tails);
    for (std::size_t s = 0; s < kStreams; ++s) {
        first[s] = vgetq_lane_u32(states[s].abcd, 0);
    }
}

}  // namespace

constinit const Engine armv8_engine = {"armv8",           &CpuFeatures::sha2,   kStreams,
                                       compress_armv8,    compress_batch_armv8, search_armv8,
                                       search_first_armv8};

}  // namespace quorvel::sha256::detail

#else

QUORVEL_SHA256_NOT_BUILT(armv8);

#endif
