// Eight messages at once in ymm registers (AVX2), for CPUs without the SHA
// extensions or AVX-512. No vector rotate here: each one is two shifts and an or.
#include "nostr_crypto/sha256/detail.h"

#if defined(QUORVEL_HAVE_AVX2)

#include <immintrin.h>

#include "nostr_crypto/sha256/lanes.h"

namespace quorvel::sha256::detail {
namespace {

using V = __m256i;

// Rows in, columns out: an 8x8 word transpose.
void transpose(const V (&rows)[8], V (&columns)[8]) noexcept {
    V pairs[8];
    // Unpacking works inside each 128-bit lane, so pairs[0] comes out as word 0 of rows 0 and 1,
    // then word 1 of both, with words 4 and 5 in the upper lane.
    for (std::size_t i = 0; i < 8; i += 2) {
        pairs[i] = _mm256_unpacklo_epi32(rows[i], rows[i + 1]);
        pairs[i + 1] = _mm256_unpackhi_epi32(rows[i], rows[i + 1]);
    }
    // quads[4h + j] holds, per 128-bit lane l, word 4l + j of rows 4h..4h+3.
    V quads[8];
    for (std::size_t h = 0; h < 2; ++h) {
        const V *p = pairs + 4 * h;
        quads[4 * h] = _mm256_unpacklo_epi64(p[0], p[2]);
        quads[4 * h + 1] = _mm256_unpackhi_epi64(p[0], p[2]);
        quads[4 * h + 2] = _mm256_unpacklo_epi64(p[1], p[3]);
        quads[4 * h + 3] = _mm256_unpackhi_epi64(p[1], p[3]);
    }
    // 0x20 joins the two low lanes and 0x31 the two high ones: for j = 1, word 1 of rows 0-3 then
    // 4-7 becomes columns[1], and word 5 becomes columns[5].
    for (std::size_t j = 0; j < 4; ++j) {
        columns[j] = _mm256_permute2x128_si256(quads[j], quads[4 + j], 0x20);
        columns[4 + j] = _mm256_permute2x128_si256(quads[j], quads[4 + j], 0x31);
    }
}

struct Avx2Lanes {
    using Vector = V;

    static V add(V x, V y) noexcept { return _mm256_add_epi32(x, y); }
    template <int n>
    static V rotr(V x) noexcept {
        // The shifted parts share no bits, so the or loses nothing: n = 7 pairs a right shift by 7
        // with a left shift by 25.
        return _mm256_or_si256(_mm256_srli_epi32(x, n), _mm256_slli_epi32(x, 32 - n));
    }
    template <int n>
    static V shr(V x) noexcept {
        return _mm256_srli_epi32(x, n);
    }
    static V xor3(V x, V y, V z) noexcept { return _mm256_xor_si256(_mm256_xor_si256(x, y), z); }
    static V choose(V x, V y, V z) noexcept {
        // A set bit in x leaves y ^ z ^ z = y, a clear one leaves z.
        return _mm256_xor_si256(_mm256_and_si256(_mm256_xor_si256(y, z), x), z);
    }
    static V majority(V x, V y, V z) noexcept {
        // Two set bits in x and y decide alone; if just one is set, z decides.
        return _mm256_or_si256(_mm256_and_si256(x, y), _mm256_and_si256(z, _mm256_or_si256(x, y)));
    }
    static V broadcast(std::uint32_t word) noexcept {
        return _mm256_set1_epi32(static_cast<int>(word));
    }

    static void load_block(const unsigned char *const *tails, std::size_t offset,
                           V (&words)[16]) noexcept {
        // Arguments run from the highest quadword down, so byte 0 takes source byte 3. The indices
        // repeat because the shuffle cannot cross 128-bit lanes.
        const V big_endian_words = _mm256_set_epi64x(0x0c0d0e0f08090a0b, 0x0405060700010203,
                                                     0x0c0d0e0f08090a0b, 0x0405060700010203);
        // Each half is a square of eight messages by eight words; the second fills words 8-15.
        for (std::size_t half = 0; half < 2; ++half) {
            V rows[8];
            for (std::size_t m = 0; m < 8; ++m) {
                const auto *p = reinterpret_cast<const V *>(tails[m] + offset + 32 * half);
                // Tails need no alignment, but each must have 64 readable bytes at offset.
                rows[m] = _mm256_shuffle_epi8(_mm256_loadu_si256(p), big_endian_words);
            }
            V columns[8];
            transpose(rows, columns);
            for (std::size_t t = 0; t < 8; ++t) {
                words[8 * half + t] = columns[t];
            }
        }
    }

    static void store_lanes(V words, std::uint32_t *out) noexcept {
        _mm256_storeu_si256(reinterpret_cast<V *>(out), words);
    }

    static void store_states(const V (&state)[8], std::uint32_t (*out)[8]) noexcept {
        V rows[8];
        // state[i] holds word i of every message, so the same transpose gives one message per row.
        transpose(state, rows);
        for (std::size_t m = 0; m < 8; ++m) {
            _mm256_storeu_si256(reinterpret_cast<V *>(out[m]), rows[m]);
        }
    }
};

}  // namespace

// constinit rules out start-up code here, which would run AVX2 instructions before the CPU is
// checked.
constinit const Engine avx2_engine = lanes::engine<Avx2Lanes>("avx2", &CpuFeatures::avx2);

}  // namespace quorvel::sha256::detail

#else

// The engine table takes this symbol's address in every build, so it must exist; its null compress
// makes built() false.
QUORVEL_SHA256_NOT_BUILT(avx2);

#endif
