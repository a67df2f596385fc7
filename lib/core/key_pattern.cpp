#include "core/key_pattern.h"

#include <quorvel.h>

#include <algorithm>
#include <cstring>

#include "nostr_crypto/bech32.h"

namespace quorvel {

namespace {

constexpr unsigned kKeyBits = 256;
constexpr unsigned kBitsPerLetter = 5;
// 52 letters hold the key's 256 bits and 4 bits of padding, which the encoding keeps zero.
constexpr std::size_t kMaxLetters = (kKeyBits + kBitsPerLetter - 1) / kBitsPerLetter;

void set_bit(KeyPattern &pattern, unsigned bit) noexcept {
    pattern.value[bit / 64] |= std::uint64_t{1} << (63U - bit % 64);
}

// The letters' bits into the pattern; false when a padding bit would have to be one.
bool place_letters(const char *prefix, std::size_t length, KeyPattern &pattern) noexcept {
    for (std::size_t letter = 0; letter < length; ++letter) {
        const unsigned value = bech32_charset_rev[static_cast<unsigned char>(prefix[letter])];
        for (unsigned k = 0; k < kBitsPerLetter; ++k) {
            if ((value >> (kBitsPerLetter - 1 - k) & 1U) == 0) {
                continue;
            }
            const auto bit = static_cast<unsigned>(letter * kBitsPerLetter + k);
            if (bit >= kKeyBits) {
                return false;
            }
            set_bit(pattern, bit);
        }
    }
    return true;
}

int check_letters(const char *prefix, std::size_t length, std::size_t &position) noexcept {
    for (std::size_t letter = 0; letter < length; ++letter) {
        const auto c = static_cast<unsigned char>(prefix[letter]);
        if (c >= bech32_charset_rev.size() || bech32_charset_rev[c] == bech32_invalid_char) {
            position = letter;
            return NOSTR_KEY_PATTERN_BAD_LETTER;
        }
    }
    return length > kMaxLetters ? NOSTR_KEY_PATTERN_TOO_LONG : NOSTR_KEY_PATTERN_OK;
}

}  // namespace

int make_key_pattern(int zero_bits, const char *npub_prefix, KeyPattern &pattern,
                     std::size_t &position) noexcept {
    position = 0;
    pattern = {};
    const std::size_t length = npub_prefix == nullptr ? 0 : std::strlen(npub_prefix);
    if (zero_bits == 0 && length == 0) {
        return NOSTR_KEY_PATTERN_EMPTY;
    }
    if (zero_bits < 0 || zero_bits > static_cast<int>(kKeyBits)) {
        return NOSTR_KEY_PATTERN_BITS_RANGE;
    }
    if (const int problem = check_letters(npub_prefix, length, position);
        problem != NOSTR_KEY_PATTERN_OK) {
        return problem;
    }
    if (!place_letters(npub_prefix, length, pattern)) {
        return NOSTR_KEY_PATTERN_UNREACHABLE;
    }
    const auto zeros = static_cast<unsigned>(zero_bits);
    // The letters' bits must leave the leading zeros alone.
    KeyPattern zero_top;
    for (unsigned bit = 0; bit < zeros; ++bit) {
        set_bit(zero_top, bit);
    }
    for (std::size_t word = 0; word < pattern.value.size(); ++word) {
        if ((pattern.value[word] & zero_top.value[word]) != 0) {
            return NOSTR_KEY_PATTERN_UNREACHABLE;
        }
    }
    pattern.bits =
        std::max(zeros, std::min(kKeyBits, static_cast<unsigned>(length) * kBitsPerLetter));
    return NOSTR_KEY_PATTERN_OK;
}

}  // namespace quorvel

int nostr_key_pattern_problem(int zero_bits, const char *npub_prefix, size_t *position) {
    quorvel::KeyPattern pattern;
    std::size_t offset = 0;
    const int problem = quorvel::make_key_pattern(zero_bits, npub_prefix, pattern, offset);
    if (position != nullptr) {
        *position = offset;
    }
    return problem;
}

int nostr_key_pattern_bits(int zero_bits, const char *npub_prefix) {
    quorvel::KeyPattern pattern;
    std::size_t position = 0;
    return quorvel::make_key_pattern(zero_bits, npub_prefix, pattern, position) ==
                   NOSTR_KEY_PATTERN_OK
               ? static_cast<int>(pattern.bits)
               : -1;
}
