// One lane of plain 32-bit words for the lanes code (lanes.h): the search plan is worked out with
// it, and the scalar engine searches with it where no vector engine runs.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "nostr_crypto/sha2.h"

namespace quorvel::sha256::lanes {
// Unnamed, as lanes.h asks; nothing here needs an instruction set of its own anyway.
namespace {

struct ScalarLanes {
    using Vector = std::uint32_t;

    static Vector add(Vector x, Vector y) noexcept { return x + y; }
    template <int n>
    static Vector rotr(Vector x) noexcept {
        return std::rotr(x, n);
    }
    template <int n>
    static Vector shr(Vector x) noexcept {
        return x >> n;
    }
    static Vector xor3(Vector x, Vector y, Vector z) noexcept { return x ^ y ^ z; }
    static Vector choose(Vector x, Vector y, Vector z) noexcept { return (x & y) ^ (~x & z); }
    static Vector majority(Vector x, Vector y, Vector z) noexcept {
        return (x & y) ^ (x & z) ^ (y & z);
    }
    static Vector broadcast(std::uint32_t word) noexcept { return word; }

    static void load_block(const unsigned char *const *tails, std::size_t offset,
                           Vector (&words)[16]) noexcept {
        for (std::size_t t = 0; t < 16; ++t) {
            words[t] = load_be<std::uint32_t>(tails[0] + offset + 4 * t);
        }
    }
    static void store_lanes(Vector words, std::uint32_t *out) noexcept { out[0] = words; }
    static void store_states(const Vector (&state)[8], std::uint32_t (*out)[8]) noexcept {
        std::copy_n(state, 8, out[0]);
    }
};

}  // namespace
}  // namespace quorvel::sha256::lanes
