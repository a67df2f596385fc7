// What a mined public key must look like: its top bits fixed, by leading zero bits, by the npub
// letters after "npub1", or by both.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvel {

struct KeyPattern {
    // The x-only key's bits from the top, as four big-endian words; only the first `bits` count.
    std::array<std::uint64_t, 4> value{};
    unsigned bits = 0;
};

// NOSTR_KEY_PATTERN_OK with the pattern filled, or the problem (position as the public
// function's).
int make_key_pattern(int zero_bits, const char *npub_prefix, KeyPattern &pattern,
                     std::size_t &position) noexcept;

// How many leading bits of the key agree with the pattern's value (256 for all).
inline unsigned agreeing_bits(std::span<const unsigned char, 32> key,
                              const KeyPattern &pattern) noexcept {
    for (std::size_t word = 0; word < pattern.value.size(); ++word) {
        std::uint64_t bits = 0;
        for (std::size_t k = 0; k < 8; ++k) {
            bits = (bits << 8U) | key[8 * word + k];
        }
        const std::uint64_t differ = bits ^ pattern.value[word];
        if (differ != 0) {
            return static_cast<unsigned>(64 * word) +
                   static_cast<unsigned>(__builtin_clzll(differ));
        }
    }
    return 256;
}

}  // namespace quorvel
