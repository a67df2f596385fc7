// Sixteen messages in the lanes of zmm registers (AVX-512F/VL): vprord rotates and vpternlogd
// for Ch, Maj and the three-way xors. Only for files built with -mavx512f -mavx512vl.
#pragma once

#include <immintrin.h>

// GCC 12's AVX-512 intrinsics fill their unused pass-through operand with a
// self-initialised placeholder and, once inlined, warn about it; nothing here
// reads an uninitialised value.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <cstddef>
#include <cstdint>

namespace quorvel::sha256::detail {
namespace {

using V = __m512i;

// The four columns of a 4x4 word transpose done in every 128-bit lane.
struct Transposed4 {
    V column[4];
};

Transposed4 transpose_within_lanes(V r0, V r1, V r2, V r3) noexcept {
    const V t0 = _mm512_unpacklo_epi32(r0, r1);
    const V t1 = _mm512_unpackhi_epi32(r0, r1);
    const V t2 = _mm512_unpacklo_epi32(r2, r3);
    const V t3 = _mm512_unpackhi_epi32(r2, r3);
    return {{_mm512_unpacklo_epi64(t0, t2), _mm512_unpackhi_epi64(t0, t2),
             _mm512_unpacklo_epi64(t1, t3), _mm512_unpackhi_epi64(t1, t3)}};
}

// Without AVX512BW there is no vpshufb on zmm: bytes 3 and 1 of each word come
// from a right rotate by 8, bytes 2 and 0 from a left rotate by 8.
V byte_swap_words(V x) noexcept {
    return _mm512_ternarylogic_epi32(_mm512_set1_epi32(static_cast<int>(0xff00ff00)),
                                     _mm512_ror_epi32(x, 8), _mm512_rol_epi32(x, 8), 0xca);
}

struct Avx512Lanes {
    using Vector = V;

    static V add(V x, V y) noexcept { return _mm512_add_epi32(x, y); }
    template <int n>
    static V rotr(V x) noexcept {
        return _mm512_ror_epi32(x, n);
    }
    template <int n>
    static V shr(V x) noexcept {
        return _mm512_srli_epi32(x, n);
    }
    static V xor3(V x, V y, V z) noexcept { return _mm512_ternarylogic_epi32(x, y, z, 0x96); }
    static V choose(V x, V y, V z) noexcept { return _mm512_ternarylogic_epi32(x, y, z, 0xca); }
    static V majority(V x, V y, V z) noexcept { return _mm512_ternarylogic_epi32(x, y, z, 0xe8); }
    static V broadcast(std::uint32_t word) noexcept {
        return _mm512_set1_epi32(static_cast<int>(word));
    }

    // Row i is message i's block; the result's vector t holds word t of every message.
    static void load_block(const unsigned char *const *tails, std::size_t offset,
                           V (&words)[16]) noexcept {
        Transposed4 groups[4];
        for (std::size_t g = 0; g < 4; ++g) {
            V rows[4];
            for (std::size_t r = 0; r < 4; ++r) {
                rows[r] = byte_swap_words(_mm512_loadu_si512(tails[4 * g + r] + offset));
            }
            groups[g] = transpose_within_lanes(rows[0], rows[1], rows[2], rows[3]);
        }
        // Column j of group g, lane k, is word 4k + j of rows 4g..4g+3: gather
        // lane k of the four groups into word vector 4k + j.
        for (std::size_t j = 0; j < 4; ++j) {
            const V low01 = _mm512_shuffle_i32x4(groups[0].column[j], groups[1].column[j], 0x44);
            const V high01 = _mm512_shuffle_i32x4(groups[0].column[j], groups[1].column[j], 0xee);
            const V low23 = _mm512_shuffle_i32x4(groups[2].column[j], groups[3].column[j], 0x44);
            const V high23 = _mm512_shuffle_i32x4(groups[2].column[j], groups[3].column[j], 0xee);
            words[j] = _mm512_shuffle_i32x4(low01, low23, 0x88);
            words[4 + j] = _mm512_shuffle_i32x4(low01, low23, 0xdd);
            words[8 + j] = _mm512_shuffle_i32x4(high01, high23, 0x88);
            words[12 + j] = _mm512_shuffle_i32x4(high01, high23, 0xdd);
        }
    }

    // Vector i holds state word i of every message; out[m] gets lane m of each.
    static void store_states(const V (&state)[8], std::uint32_t (*out)[8]) noexcept {
        const Transposed4 low = transpose_within_lanes(state[0], state[1], state[2], state[3]);
        const Transposed4 high = transpose_within_lanes(state[4], state[5], state[6], state[7]);
        // Quadwords 0-1 of low with 0-1 of high give messages j and 4 + j; 2-3 give 8 + j, 12 + j.
        const V first_pair = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0);
        const V second_pair = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);
        for (std::size_t j = 0; j < 4; ++j) {
            const V front = _mm512_permutex2var_epi64(low.column[j], first_pair, high.column[j]);
            const V back = _mm512_permutex2var_epi64(low.column[j], second_pair, high.column[j]);
            store_row(out[j], _mm512_castsi512_si256(front));
            store_row(out[4 + j], _mm512_extracti64x4_epi64(front, 1));
            store_row(out[8 + j], _mm512_castsi512_si256(back));
            store_row(out[12 + j], _mm512_extracti64x4_epi64(back, 1));
        }
    }

    static void store_lanes(V words, std::uint32_t *out) noexcept {
        _mm512_storeu_si512(out, words);
    }

    static void store_row(std::uint32_t *row, __m256i words) noexcept {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(row), words);
    }
};

}  // namespace
}  // namespace quorvel::sha256::detail
