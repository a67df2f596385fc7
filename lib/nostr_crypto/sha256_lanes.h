// SHA-256 across the lanes of a vector register: lane i carries message i, so
// one instruction does a step of every message. `Lanes` supplies the vector
// type and its operations; only for files built with the matching ISA flags.
// Declare each `Lanes` in an unnamed namespace so that instantiations built
// with different flags can never be merged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nostr_crypto/sha2.h"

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

// One block of every lane into state; w holds the block's 16 words and is used
// as the rolling schedule window.
template <typename Lanes>
[[gnu::always_inline]] inline void compress_block(Vector<Lanes> (&state)[8],
                                                  Vector<Lanes> (&w)[16]) noexcept {
    using V = Vector<Lanes>;
    V a = state[0], b = state[1], c = state[2], d = state[3];
    V e = state[4], f = state[5], g = state[6], h = state[7];
#pragma GCC unroll 64
    for (std::size_t t = 0; t < 64; ++t) {
        V &word = w[t % 16];
        if (t >= 16) {
            word = Lanes::add(Lanes::add(small_sigma1<Lanes>(w[(t - 2) % 16]), w[(t - 7) % 16]),
                              Lanes::add(small_sigma0<Lanes>(w[(t - 15) % 16]), word));
        }
        // h + K + W does not wait for e, so it goes first.
        const V hkw = Lanes::add(h, Lanes::add(Lanes::broadcast(K[t]), word));
        const V t1 = Lanes::add(Lanes::add(hkw, big_sigma1<Lanes>(e)), Lanes::choose(e, f, g));
        const V t2 = Lanes::add(big_sigma0<Lanes>(a), Lanes::majority(a, b, c));
        h = g;
        g = f;
        f = e;
        e = Lanes::add(d, t1);
        d = c;
        c = b;
        b = a;
        a = Lanes::add(t1, t2);
    }
    state[0] = Lanes::add(state[0], a);
    state[1] = Lanes::add(state[1], b);
    state[2] = Lanes::add(state[2], c);
    state[3] = Lanes::add(state[3], d);
    state[4] = Lanes::add(state[4], e);
    state[5] = Lanes::add(state[5], f);
    state[6] = Lanes::add(state[6], g);
    state[7] = Lanes::add(state[7], h);
}

// The batch entry point: Lanes::width messages from one midstate. Lanes also
// supplies load_block (the block `offset` bytes into every tail, transposed to
// one vector per word) and store_states (the inverse transposition into out).
template <typename Lanes>
[[gnu::always_inline]] inline void compress_batch(const std::uint32_t midstate[8],
                                                  const unsigned char *const *tails,
                                                  std::size_t nblocks,
                                                  std::uint32_t (*out)[8]) noexcept {
    Vector<Lanes> state[8];
    for (std::size_t i = 0; i < 8; ++i) {
        state[i] = Lanes::broadcast(midstate[i]);
    }
    for (std::size_t b = 0; b < nblocks; ++b) {
        Vector<Lanes> w[16];
        Lanes::load_block(tails, 64 * b, w);
        compress_block<Lanes>(state, w);
    }
    Lanes::store_states(state, out);
}

}  // namespace quorvel::sha256::lanes
