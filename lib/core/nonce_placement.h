// Where a search's nonces start. Only the nonce's last digits change from one attempt to the
// next, and an attempt hashes the blocks from the one holding the first of them to the end: a
// nonce long enough to move them into the last block makes a short note's attempt one
// compression.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

// The digits a search's templates leave to its attempts, at the least; the rest is fixed for
// as long as the template serves.
inline constexpr unsigned kChangingDigits = 7;

// The nonce in a serialization of text_size bytes, before padding.
struct NonceLayout {
    std::size_t nonce_offset = 0;
    unsigned nonce_length = 0;
    std::size_t text_size = 0;
};

// The first nonce of a placed search, a multiple of unit (not 0), whose length puts the last
// kChangingDigits digits into the last block, as late in it as can be, with room for 2^43
// offsets before the length changes; 0 when no length of at most 20 digits does.
std::uint64_t placed_base(const NonceLayout &layout, std::uint64_t unit) noexcept;

// The digits the templates of a search with nonces `step` apart leave to its attempts: at
// least kChangingDigits, and enough that a template serves many attempts.
unsigned changing_digits(std::uint64_t step) noexcept;

}  // namespace quorvel
