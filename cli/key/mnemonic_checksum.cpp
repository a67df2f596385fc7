/*
 * Checks a mnemonic against the checksum in its last bits. mnemonic_checksum_matches looks up each
 * word, packs the 11-bit indexes end to end, hashes the entropy part with SHA-256 and compares the
 * leading digest bits with those stored after the entropy. The packing only sets bits, so it
 * relies on a buffer that starts as zeros.
 */
#include "mnemonic_checksum.h"

#include <quorvel.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>

#include "internal/secure.h"

namespace {

constexpr std::size_t kBitsPerWord = 11;
constexpr std::size_t kMaxWords = 24;
// 24 words of 11 bits: 32 bytes of entropy and one checksum byte.
constexpr std::size_t kMaxBitBytes = kMaxWords * kBitsPerWord / 8;

// The list is sorted, so a binary search finds a word's index.
std::optional<std::size_t> word_index(std::string_view word) noexcept {
    const auto *const begin = std::begin(BIP39_WORDLIST);
    const auto *const end = std::end(BIP39_WORDLIST);
    const auto *const found = std::lower_bound(
        begin, end, word,
        [](const char *listed, std::string_view w) { return std::string_view(listed) < w; });
    if (found == end || *found != word) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - begin);
}

// Writes the word's 11 bits at bit `first`, most significant bit first.
void put_word_bits(unsigned char *bits, std::size_t first, std::size_t index) noexcept {
    for (std::size_t bit = 0; bit < kBitsPerWord; ++bit) {
        if ((index >> (kBitsPerWord - 1 - bit) & 1U) != 0) {
            const std::size_t at = first + bit;
            // The second word starts at bit 11, so the last bit of its index lands at bit 21: byte
            // 2, mask 0x80 >> 5, which is 0x04.
            bits[at / 8] = static_cast<unsigned char>(bits[at / 8] | 0x80U >> at % 8);
        }
    }
}

}  // namespace

bool mnemonic_checksum_matches(std::string_view mnemonic) noexcept {
    quorvel::SecretArray<kMaxBitBytes> bits;
    std::size_t count = 0;
    for (std::size_t start = 0; start < mnemonic.size(); ++count) {
        const std::size_t end = std::min(mnemonic.find(' ', start), mnemonic.size());
        const std::optional<std::size_t> index = word_index(mnemonic.substr(start, end - start));
        // Tested before any bits are written, since a 25th word would run past the 33-byte buffer.
        // The empty word between two spaces is not on the list and fails here too.
        if (count == kMaxWords || !index) {
            return false;
        }
        put_word_bits(bits.data(), count * kBitsPerWord, *index);
        start = end + 1;
    }
    if (count < 12 || count % 3 != 0) {
        return false;
    }
    // Per 3 words, 32 bits of entropy and 1 of checksum.
    const std::size_t entropy_bytes = count / 3 * 4;
    const std::size_t checksum_bits = count / 3;
    quorvel::SecretArray<32> digest;
    if (nostr_sha256(bits.data(), entropy_bytes, digest.data()) != 0) {
        return false;
    }
    // With 12 words the checksum is 4 bits: entropy fills bytes 0 to 15, the upper half of byte 16
    // holds the checksum, and both sides shift by 4. With 24 words the shift is 0.
    const unsigned shift = static_cast<unsigned>(8 - checksum_bits);
    return (bits[entropy_bytes] >> shift) == (digest[0] >> shift);
}
