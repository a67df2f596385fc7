// SHA-256 across the lanes of a vector register: lane i carries message i, so
// one instruction does a step of every message. `Lanes` supplies the vector
// type and its operations; a vector Lanes only for files built with the matching
// ISA flags, a plain word as the one lane anywhere.
// Declare each `Lanes` in an unnamed namespace so that instantiations built
// with different flags can never be merged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nostr_crypto/sha2.h"
#include "nostr_crypto/sha256/detail.h"
#include "nostr_crypto/sha256/search_run.h"

namespace quorvel::sha256::lanes {

template <typename Lanes>
using Vector = typename Lanes::Vector;

inline constexpr SigmaAmounts kSigma = Sha256::sigma;

template <typename Lanes, int r0, int r1, int r2>
[[gnu::always_inline]] inline Vector<Lanes> rotations(Vector<Lanes> x) noexcept {
    return Lanes::xor3(Lanes::template rotr<r0>(x), Lanes::template rotr<r1>(x),
                       Lanes::template rotr<r2>(x));
}

template <typename Lanes, int r0, int r1, int shift>
[[gnu::always_inline]] inline Vector<Lanes> rotations_and_shift(Vector<Lanes> x) noexcept {
    return Lanes::xor3(Lanes::template rotr<r0>(x), Lanes::template rotr<r1>(x),
                       Lanes::template shr<shift>(x));
}

template <typename Lanes>
[[gnu::always_inline]] inline Vector<Lanes> big_sigma0(Vector<Lanes> x) noexcept {
    return rotations<Lanes, kSigma.big0[0], kSigma.big0[1], kSigma.big0[2]>(x);
}

template <typename Lanes>
[[gnu::always_inline]] inline Vector<Lanes> big_sigma1(Vector<Lanes> x) noexcept {
    return rotations<Lanes, kSigma.big1[0], kSigma.big1[1], kSigma.big1[2]>(x);
}

template <typename Lanes>
[[gnu::always_inline]] inline Vector<Lanes> small_sigma0(Vector<Lanes> x) noexcept {
    return rotations_and_shift<Lanes, kSigma.small0[0], kSigma.small0[1], kSigma.small0[2]>(x);
}

template <typename Lanes>
[[gnu::always_inline]] inline Vector<Lanes> small_sigma1(Vector<Lanes> x) noexcept {
    return rotations_and_shift<Lanes, kSigma.small1[0], kSigma.small1[1], kSigma.small1[2]>(x);
}

// The working variables of one block's rounds.
template <typename Lanes>
struct Working {
    Vector<Lanes> a, b, c, d, e, f, g, h;
};

template <typename Lanes>
[[gnu::always_inline]] inline Working<Lanes> begin_block(const Vector<Lanes> (&state)[8]) noexcept {
    return {state[0], state[1], state[2], state[3], state[4], state[5], state[6], state[7]};
}

template <typename Lanes>
[[gnu::always_inline]] inline void end_block(Vector<Lanes> (&state)[8],
                                             const Working<Lanes> &v) noexcept {
    const Vector<Lanes> words[8] = {v.a, v.b, v.c, v.d, v.e, v.f, v.g, v.h};
    for (std::size_t i = 0; i < 8; ++i) {
        state[i] = Lanes::add(state[i], words[i]);
    }
}

// Past one round: each variable but the new a and e takes its neighbour's old value.
template <typename Lanes>
[[gnu::always_inline]] inline void shift_in(Working<Lanes> &v, Vector<Lanes> a,
                                            Vector<Lanes> e) noexcept {
    v.h = v.g;
    v.g = v.f;
    v.f = v.e;
    v.e = e;
    v.d = v.c;
    v.c = v.b;
    v.b = v.a;
    v.a = a;
}

// One round; kw is K[t] + W[t].
template <typename Lanes>
[[gnu::always_inline]] inline void round(Working<Lanes> &v, Vector<Lanes> kw) noexcept {
    using V = Vector<Lanes>;
    // h + K + W does not wait for e, so it goes first.
    const V hkw = Lanes::add(v.h, kw);
    const V t1 = Lanes::add(Lanes::add(hkw, big_sigma1<Lanes>(v.e)), Lanes::choose(v.e, v.f, v.g));
    const V t2 = Lanes::add(big_sigma0<Lanes>(v.a), Lanes::majority(v.a, v.b, v.c));
    shift_in<Lanes>(v, Lanes::add(t1, t2), Lanes::add(v.d, t1));
}

// W[t] (t >= 16) over W[t - 16] in the rolling window w.
template <typename Lanes>
[[gnu::always_inline]] inline void schedule_word(Vector<Lanes> (&w)[16], std::size_t t) noexcept {
    Vector<Lanes> &word = w[t % 16];
    word = Lanes::add(Lanes::add(small_sigma1<Lanes>(w[(t - 2) % 16]), w[(t - 7) % 16]),
                      Lanes::add(small_sigma0<Lanes>(w[(t - 15) % 16]), word));
}

// A block that no round of may skip.
inline constexpr SharedRounds kNoSharedRounds{};

// Round t of a block whose 16 words w holds, the rolling schedule window. A round before
// shared.count is not run: every lane would get the a and e that `shared` holds for it.
template <typename Lanes>
[[gnu::always_inline]] inline void message_round(Working<Lanes> &v, Vector<Lanes> (&w)[16],
                                                 std::size_t t,
                                                 const SharedRounds &shared) noexcept {
    if (t >= 16) {
        schedule_word<Lanes>(w, t);
    }
    if (t < 16 && t < shared.count) {
        shift_in<Lanes>(v, Lanes::broadcast(shared.a[t]), Lanes::broadcast(shared.e[t]));
    } else {
        round<Lanes>(v, Lanes::add(Lanes::broadcast(K[t]), w[t % 16]));
    }
}

// One block of every lane into state; w holds the block's 16 words (message_round).
template <typename Lanes>
[[gnu::always_inline]] inline void compress_block(Vector<Lanes> (&state)[8], Vector<Lanes> (&w)[16],
                                                  const SharedRounds &shared) noexcept {
    Working<Lanes> v = begin_block<Lanes>(state);
#pragma GCC unroll 64
    for (std::size_t t = 0; t < 64; ++t) {
        message_round<Lanes>(v, w, t, shared);
    }
    end_block<Lanes>(state, v);
}

// One block that every lane shares, from its W[t] + K[t]: no schedule to work out.
template <typename Lanes>
[[gnu::always_inline]] inline void compress_scheduled_block(Vector<Lanes> (&state)[8],
                                                            const std::uint32_t *kw) noexcept {
    Working<Lanes> v = begin_block<Lanes>(state);
#pragma GCC unroll 64
    for (std::size_t t = 0; t < 64; ++t) {
        round<Lanes>(v, Lanes::broadcast(kw[t]));
    }
    end_block<Lanes>(state, v);
}

template <typename Lanes>
[[gnu::always_inline]] inline void broadcast_state(const std::uint32_t words[8],
                                                   Vector<Lanes> (&state)[8]) noexcept {
    for (std::size_t i = 0; i < 8; ++i) {
        state[i] = Lanes::broadcast(words[i]);
    }
}

// The batch entry point: one message per lane, all from one midstate. Lanes also
// supplies load_block (the block `offset` bytes into every tail, transposed to
// one vector per word) and store_states (the inverse transposition into out).
template <typename Lanes>
[[gnu::always_inline]] inline void compress_batch(const std::uint32_t midstate[8],
                                                  const unsigned char *const *tails,
                                                  std::size_t nblocks,
                                                  std::uint32_t (*out)[8]) noexcept {
    Vector<Lanes> state[8];
    broadcast_state<Lanes>(midstate, state);
    for (std::size_t b = 0; b < nblocks; ++b) {
        Vector<Lanes> w[16];
        Lanes::load_block(tails, 64 * b, w);
        compress_block<Lanes>(state, w, kNoSharedRounds);
    }
    Lanes::store_states(state, out);
}

// The search: one message per lane, all of one plan. Only the blocks from the first varying
// one are hashed, that one without its shared rounds, and the shared blocks after the last
// varying one from their precomputed schedules.
template <typename Lanes>
[[gnu::always_inline]] inline void search_states(const SearchPlan &plan,
                                                 const unsigned char *const *tails,
                                                 Vector<Lanes> (&state)[8]) noexcept {
    broadcast_state<Lanes>(plan.entry_state, state);
    for (std::size_t b = plan.first_block; b < plan.nblocks; ++b) {
        if (const std::uint32_t *kw = plan.schedule_of(b)) {
            compress_scheduled_block<Lanes>(state, kw);
            continue;
        }
        Vector<Lanes> w[16];
        Lanes::load_block(tails, 64 * b, w);
        compress_block<Lanes>(state, w, b == plan.first_block ? plan.shared : kNoSharedRounds);
    }
}

template <typename Lanes>
[[gnu::always_inline]] inline void search(const SearchPlan &plan, const unsigned char *const *tails,
                                          std::uint32_t (*out)[8]) noexcept {
    Vector<Lanes> state[8];
    search_states<Lanes>(plan, tails, state);
    Lanes::store_states(state, out);
}

// Word 0 is already one vector across the lanes: no transposition, and what only the other
// words need is left out.
template <typename Lanes>
[[gnu::always_inline]] inline void search_first(const SearchPlan &plan,
                                                const unsigned char *const *tails,
                                                std::uint32_t *first) noexcept {
    Vector<Lanes> state[8];
    search_states<Lanes>(plan, tails, state);
    Lanes::store_lanes(state[0], first);
}

// The entry points an engine's description holds: functions of their own, not the inline
// templates above, which the compiler schedules worse when it is handed their address.
template <typename Lanes>
void compress_batch_entry(const std::uint32_t midstate[8], const unsigned char *const *tails,
                          std::size_t nblocks, std::uint32_t (*out)[8]) noexcept {
    compress_batch<Lanes>(midstate, tails, nblocks, out);
}
template <typename Lanes>
void search_entry(const SearchPlan &plan, const unsigned char *const *tails,
                  std::uint32_t (*out)[8]) noexcept {
    search<Lanes>(plan, tails, out);
}
// Called directly by the run too, where it stays a function of its own.
template <typename Lanes>
[[gnu::noinline]] void search_first_entry(const SearchPlan &plan, const unsigned char *const *tails,
                                          std::uint32_t *first) noexcept {
    search_first<Lanes>(plan, tails, first);
}

// The engine of a vector Lanes, one message per lane, for CPUs with the feature `needs`.
template <typename Lanes>
constexpr detail::Engine engine(const char *name, bool detail::CpuFeatures::*needs) noexcept {
    constexpr std::size_t kWidth = sizeof(Vector<Lanes>) / sizeof(std::uint32_t);
    return {name,
            needs,
            kWidth,
            nullptr,
            compress_batch_entry<Lanes>,
            search_entry<Lanes>,
            search_first_entry<Lanes>,
            detail::run_in_batches<kWidth, search_first_entry<Lanes>>};
}

}  // namespace quorvel::sha256::lanes
