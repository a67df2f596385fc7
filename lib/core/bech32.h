// Bech32 (BIP-173 checksum, not bech32m) as NIP-19 uses it for key texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quorvel {

// Indexed by 5-bit value.
inline constexpr char bech32_charset[33] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

inline constexpr unsigned char bech32_invalid_char = 0xFF;

namespace detail {

constexpr std::array<unsigned char, 128> make_bech32_charset_rev() {
    std::array<unsigned char, 128> rev{};
    rev.fill(bech32_invalid_char);
    for (unsigned char value = 0; value < 32; ++value) {
        const auto c = static_cast<unsigned char>(bech32_charset[value]);
        rev[c] = value;
        if (c >= 'a' && c <= 'z') {
            rev[c - 'a' + 'A'] = value;
        }
    }
    return rev;
}

}  // namespace detail

// 5-bit value of each character below 0x80, either letter case alike;
// bech32_invalid_char for characters outside the set.
inline constexpr std::array<unsigned char, 128> bech32_charset_rev =
    detail::make_bech32_charset_rev();

// One checksum step with input 0; the caller XORs in the next 5-bit value.
std::uint32_t bech32_polymod_step(std::uint32_t state) noexcept;

// Decodes `text` whose prefix must equal `prefix` exactly, then "1", data and
// a 6-character checksum. Returns 1 and sets decoded_len on success, else 0.
// Never writes beyond `output`; after a failure it may hold some bytes.
int bech32_decode(std::string_view text, std::string_view prefix, std::span<unsigned char> output,
                  std::size_t &decoded_len) noexcept;

}  // namespace quorvel
