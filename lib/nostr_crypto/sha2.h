// SHA-256 and SHA-512 internals (FIPS 180-4): constants, compression functions
// and the padding that both hashes and the keyed HMAC states share.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "internal/secure.h"
#include "nostr_crypto/sha256/engine.h"

namespace quorvel {

inline constexpr std::array<std::uint32_t, 64> K = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

inline constexpr std::array<std::uint64_t, 80> K512 = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

inline constexpr std::array<std::uint32_t, 8> SHA256_INITIAL_STATE = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

inline constexpr std::array<std::uint64_t, 8> SHA512_INITIAL_STATE = {
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179,
};

// One block into the state. SHA-256 goes through the fastest path this CPU has
// (sha256/engine.h), SHA-512 is always the portable compression below.
void sha256_transform(std::uint32_t state[8], const unsigned char block[64]) noexcept;
void sha512_transform(std::uint64_t state[8], const unsigned char block[128]) noexcept;

// Rotation and shift amounts of the four sigma functions, in FIPS order.
struct SigmaAmounts {
    int big0[3];
    int big1[3];
    int small0[3];  // two rotations, then a shift
    int small1[3];
};

struct Sha256 {
    using Word = std::uint32_t;
    static constexpr std::size_t block_size = 64;
    static constexpr std::size_t digest_size = 32;
    static constexpr std::size_t length_field_size = 8;
    static constexpr SigmaAmounts sigma = {{2, 13, 22}, {6, 11, 25}, {7, 18, 3}, {17, 19, 10}};
    static constexpr const std::array<Word, 64> &round_constants = K;
    static constexpr const std::array<Word, 8> &initial_state = SHA256_INITIAL_STATE;
    // Consecutive blocks in one call, so a fast path pays its dispatch once per message.
    static void transform_blocks(Word *state, const unsigned char *blocks,
                                 std::size_t count) noexcept {
        sha256::compress(state, blocks, count);
    }
};

struct Sha512 {
    using Word = std::uint64_t;
    static constexpr std::size_t block_size = 128;
    static constexpr std::size_t digest_size = 64;
    static constexpr std::size_t length_field_size = 16;
    static constexpr SigmaAmounts sigma = {{28, 34, 39}, {14, 18, 41}, {1, 8, 7}, {19, 61, 6}};
    static constexpr const std::array<Word, 80> &round_constants = K512;
    static constexpr const std::array<Word, 8> &initial_state = SHA512_INITIAL_STATE;
    static void transform_blocks(Word *state, const unsigned char *blocks,
                                 std::size_t count) noexcept {
        for (std::size_t i = 0; i < count; ++i) {
            sha512_transform(state, blocks + i * block_size);
        }
    }
};

template <typename Word>
Word load_be(const unsigned char *bytes) noexcept {
    Word value = 0;
    for (std::size_t i = 0; i < sizeof(Word); ++i) {
        value = static_cast<Word>(value << 8) | static_cast<Word>(bytes[i]);
    }
    return value;
}

template <typename Word>
void store_be(Word value, unsigned char *bytes) noexcept {
    for (std::size_t i = 0; i < sizeof(Word); ++i) {
        bytes[i] = static_cast<unsigned char>(value >> (8 * (sizeof(Word) - 1 - i)));
    }
}

// The FIPS 180-4 compression, shared by both word sizes.
template <typename Hash>
void sha2_compress(typename Hash::Word state[8], const unsigned char *block) noexcept {
    using Word = typename Hash::Word;
    constexpr SigmaAmounts s = Hash::sigma;
    constexpr auto &k = Hash::round_constants;

    std::array<Word, k.size()> w;
    for (std::size_t t = 0; t < 16; ++t) {
        w[t] = load_be<Word>(block + t * sizeof(Word));
    }
    for (std::size_t t = 16; t < w.size(); ++t) {
        const Word x = w[t - 15];
        const Word y = w[t - 2];
        const Word small0 =
            std::rotr(x, s.small0[0]) ^ std::rotr(x, s.small0[1]) ^ (x >> s.small0[2]);
        const Word small1 =
            std::rotr(y, s.small1[0]) ^ std::rotr(y, s.small1[1]) ^ (y >> s.small1[2]);
        w[t] = small1 + w[t - 7] + small0 + w[t - 16];
    }

    Word a = state[0], b = state[1], c = state[2], d = state[3];
    Word e = state[4], f = state[5], g = state[6], h = state[7];
    for (std::size_t t = 0; t < k.size(); ++t) {
        const Word big1 =
            std::rotr(e, s.big1[0]) ^ std::rotr(e, s.big1[1]) ^ std::rotr(e, s.big1[2]);
        const Word choose = (e & f) ^ (~e & g);
        const Word t1 = h + big1 + choose + k[t] + w[t];
        const Word big0 =
            std::rotr(a, s.big0[0]) ^ std::rotr(a, s.big0[1]) ^ std::rotr(a, s.big0[2]);
        const Word majority = (a & b) ^ (a & c) ^ (b & c);
        const Word t2 = big0 + majority;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

// Whether a finish wipes its copies of the state and the final blocks: a keyed
// state is secret, while a plain hash (the mining path) should not pay for it.
enum class Scratch { plain, wiped };

// Hashes message on from start, a state that has absorbed absorbed_len bytes in
// whole blocks, then pads, counts every byte and writes the digest. message may
// be null only when it is empty. Full blocks are read in place and out is
// written last, so out may overlap message.
template <typename Hash, Scratch scratch = Scratch::plain>
void sha2_finish(const std::array<typename Hash::Word, 8> &start, std::uint64_t absorbed_len,
                 const unsigned char *message, std::size_t message_len,
                 unsigned char *out) noexcept {
    using Word = typename Hash::Word;
    constexpr std::size_t block_size = Hash::block_size;
    constexpr std::size_t length_offset = block_size - Hash::length_field_size;

    std::array<Word, 8> state = start;
    const std::size_t tail = message_len % block_size;
    const std::size_t full = message_len - tail;
    Hash::transform_blocks(state.data(), message, full / block_size);

    // The padding takes one final block, or two when the length field no longer fits.
    std::array<unsigned char, 2 * block_size> final_blocks{};
    if (tail != 0) {
        std::memcpy(final_blocks.data(), message + full, tail);
    }
    final_blocks[tail] = 0x80;
    const std::size_t final_count = tail >= length_offset ? 2 : 1;
    // The bit count modulo 2^64 fills the last 8 bytes; a wider field's top bytes stay zero.
    const std::uint64_t bit_count = (absorbed_len + static_cast<std::uint64_t>(message_len)) * 8;
    store_be(bit_count, final_blocks.data() + final_count * block_size - sizeof(bit_count));
    Hash::transform_blocks(state.data(), final_blocks.data(), final_count);

    for (std::size_t i = 0; i < state.size(); ++i) {
        store_be(state[i], out + i * sizeof(Word));
    }
    if constexpr (scratch == Scratch::wiped) {
        secure_wipe(final_blocks.data(), final_blocks.size());
        secure_wipe(state.data(), sizeof state);
    }
}

// One-shot hash of a message held whole in memory; data and out must be
// non-null, and out may overlap data.
template <typename Hash>
void sha2_hash(const unsigned char *data, std::size_t len, unsigned char *out) noexcept {
    sha2_finish<Hash>(Hash::initial_state, 0, data, len, out);
}

}  // namespace quorvel
