// Bech32 (BIP-173 checksum, not bech32m) as NIP-19 uses it for key texts and entities and NIP-49
// for encrypted keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "internal/alphabet_index.h"

namespace quorvel {

// Indexed by 5-bit value.
inline constexpr char bech32_charset[33] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

inline constexpr unsigned char bech32_invalid_char = 0xFF;

// 5-bit value of each character below 0x80, either letter case alike;
// bech32_invalid_char for characters outside the set.
inline constexpr std::array<unsigned char, 128> bech32_charset_rev =
    make_alphabet_index<128>(bech32_charset, bech32_invalid_char);

// One checksum step with input 0; the caller XORs in the next 5-bit value.
std::uint32_t bech32_polymod_step(std::uint32_t state) noexcept;

// Decodes `text`: printable ASCII in one letter case, as BIP-173 has it but of
// any length, made of `prefix` in either case, "1", data and a 6-character
// checksum over the lower-case prefix. Returns 1 and sets decoded_len on
// success, else 0. Never writes beyond `output`; after a failure it may hold
// some bytes.
int bech32_decode(std::string_view text, std::string_view prefix, std::span<unsigned char> output,
                  std::size_t &decoded_len) noexcept;

enum class Bech32Read { decoded, not_bech32, bad_checksum };

// Reads a whole text as BIP-173 defines it, with max_length in place of its 90
// characters: a prefix of printable ASCII, the last "1", data and a checksum,
// in one letter case, the checksum over the lower-case prefix. On success
// `prefix` views the text's own prefix and decoded_len counts the bytes.
// not_bech32 also for data that does not fit `output`.
Bech32Read bech32_decode_text(std::string_view text, std::size_t max_length,
                              std::string_view &prefix, std::span<unsigned char> output,
                              std::size_t &decoded_len) noexcept;

// Characters of the text of `size` bytes under a prefix of prefix_size, without the NUL.
constexpr std::size_t bech32_text_length(std::size_t prefix_size, std::size_t size) noexcept {
    return prefix_size + 1 + (8 * size + 4) / 5 + 6;
}

// Whether every character of prefix is lower-case printable ASCII, as bech32_encode needs.
bool bech32_encodable_prefix(std::string_view prefix) noexcept;

// Writes the NUL-terminated text of `bytes` under `prefix` (lower-case printable
// ASCII); output holds bech32_text_length + 1 characters.
void bech32_encode(std::string_view prefix, std::span<const unsigned char> bytes,
                   char *output) noexcept;

}  // namespace quorvel
