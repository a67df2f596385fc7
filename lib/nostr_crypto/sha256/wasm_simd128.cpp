// Four messages at once in WebAssembly's 128-bit vectors, for the search in browsers and Node.
// No vector rotate here either: each one is two shifts and an or, which the engines of the
// host CPU turn back into what they have.
#include "nostr_crypto/sha256/detail.h"

#if defined(QUORVEL_HAVE_WASM_SIMD128)

#include <wasm_simd128.h>

#include "nostr_crypto/sha256/lanes.h"

namespace quorvel::sha256::detail {
namespace {

using V = v128_t;

// Rows in, columns out: a 4x4 word transpose.
void transpose(const V (&rows)[4], V (&columns)[4]) noexcept {
    // Interleaving 32-bit lanes and then pairing 64-bit halves needs only eight shuffles. With
    // rows a, b, c, d, low01 is a0 b0 a1 b1 and low23 is c0 d0 c1 d1, so columns[0] becomes a0 b0
    // c0 d0 and columns[1] a1 b1 c1 d1.
    const V low01 = wasm_i32x4_shuffle(rows[0], rows[1], 0, 4, 1, 5);
    const V high01 = wasm_i32x4_shuffle(rows[0], rows[1], 2, 6, 3, 7);
    const V low23 = wasm_i32x4_shuffle(rows[2], rows[3], 0, 4, 1, 5);
    const V high23 = wasm_i32x4_shuffle(rows[2], rows[3], 2, 6, 3, 7);
    columns[0] = wasm_i64x2_shuffle(low01, low23, 0, 2);
    columns[1] = wasm_i64x2_shuffle(low01, low23, 1, 3);
    columns[2] = wasm_i64x2_shuffle(high01, high23, 0, 2);
    columns[3] = wasm_i64x2_shuffle(high01, high23, 1, 3);
}

V big_endian_words(V bytes) noexcept {
    // WebAssembly lanes are little-endian, so reversing each group of four makes bytes 01 02 03 04
    // the word 0x01020304.
    return wasm_i8x16_shuffle(bytes, bytes, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
}

struct WasmSimdLanes {
    using Vector = V;

    static V add(V x, V y) noexcept { return wasm_i32x4_add(x, y); }
    template <int n>
    static V rotr(V x) noexcept {
        // The right shift must be the unsigned one: copies of the sign bit would spoil the bits
        // that the left shift supplies.
        return wasm_v128_or(wasm_u32x4_shr(x, n), wasm_i32x4_shl(x, 32 - n));
    }
    template <int n>
    static V shr(V x) noexcept {
        return wasm_u32x4_shr(x, n);
    }
    static V xor3(V x, V y, V z) noexcept { return wasm_v128_xor(wasm_v128_xor(x, y), z); }
    // Bits of y where x is 1, of z where x is 0.
    static V choose(V x, V y, V z) noexcept { return wasm_v128_bitselect(y, z, x); }
    static V majority(V x, V y, V z) noexcept {
        // Where x and z differ, y decides.
        return wasm_v128_bitselect(y, x, wasm_v128_xor(x, z));
    }
    static V broadcast(std::uint32_t word) noexcept { return wasm_u32x4_splat(word); }

    // Word 4 * quarter + t of every message lands in one vector, with message m in lane m. For
    // quarter 1 and t 2 that is word 6, from bytes 24 to 27 of each block. Each tail needs 64
    // readable bytes from offset on, at any alignment.
    static void load_block(const unsigned char *const *tails, std::size_t offset,
                           V (&words)[16]) noexcept {
        for (std::size_t quarter = 0; quarter < 4; ++quarter) {
            V rows[4];
            for (std::size_t m = 0; m < 4; ++m) {
                rows[m] = big_endian_words(wasm_v128_load(tails[m] + offset + 16 * quarter));
            }
            V columns[4];
            transpose(rows, columns);
            for (std::size_t t = 0; t < 4; ++t) {
                words[4 * quarter + t] = columns[t];
            }
        }
    }

    static void store_lanes(V words, std::uint32_t *out) noexcept { wasm_v128_store(out, words); }

    // A transpose undoes itself, so the one that spread the messages over lanes also gathers four
    // state words of each message again. The words stay in native order, with no byte swap.
    static void store_states(const V (&state)[8], std::uint32_t (*out)[8]) noexcept {
        for (std::size_t half = 0; half < 2; ++half) {
            const V rows[4] = {state[4 * half], state[4 * half + 1], state[4 * half + 2],
                               state[4 * half + 3]};
            V columns[4];
            transpose(rows, columns);
            for (std::size_t m = 0; m < 4; ++m) {
                wasm_v128_store(out[m] + 4 * half, columns[m]);
            }
        }
    }
};

}  // namespace

constinit const Engine wasm_simd128_engine =
    lanes::engine<WasmSimdLanes>("wasm_simd128", &CpuFeatures::simd128);

}  // namespace quorvel::sha256::detail

#else

QUORVEL_SHA256_NOT_BUILT(wasm_simd128);

#endif
