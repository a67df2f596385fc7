// ChaCha20 (RFC 8439): 32-bit words, 20 rounds, a 32-bit block counter.
#include <quorvel.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "internal/secure.h"
#include "nostr_chacha20/chacha20.h"

namespace {

// The state is sixteen words: four constants, eight of key, the counter and three of nonce.
// chacha20_block builds it, runs the rounds on a copy, adds the initial state back and serializes
// the sum as 64 keystream bytes. chacha20_encrypt XORs these into the text block by block, so the
// same call also decrypts. Nothing is kept between calls: the caller picks the counter and must
// not use the same key, nonce and block numbers for two texts.
constexpr std::size_t kStateWords = 16;
constexpr std::size_t kBlockSize = 64;
constexpr std::size_t kKeyWords = 8;
constexpr std::size_t kNonceWords = 3;
// A double round is one pass over the columns and one over the diagonals, so ten make the 20
// rounds.
constexpr int kDoubleRounds = 10;
constexpr std::array<std::uint32_t, 4> kConstants = {0x61707865, 0x3320646e, 0x79622d32,
                                                     0x6b206574};

using State = std::array<std::uint32_t, kStateWords>;

std::uint32_t load_le(const std::uint8_t *bytes) noexcept {
    // Each byte is widened before its shift, since a promoted int could overflow at << 24. Bytes
    // 01 02 03 04 load as 0x04030201.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void store_le(std::uint32_t word, std::uint8_t *bytes) noexcept {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(word >> (8 * i));
    }
}

bool is_word_index(int index) noexcept {
    return index >= 0 && static_cast<std::size_t>(index) < kStateWords;
}

void quarter_round(std::uint32_t *state, int a, int b, int c, int d) noexcept {
    std::uint32_t &wa = state[a];
    std::uint32_t &wb = state[b];
    std::uint32_t &wc = state[c];
    std::uint32_t &wd = state[d];
    wa += wb;
    wd = std::rotl(wd ^ wa, 16);
    wc += wd;
    wb = std::rotl(wb ^ wc, 12);
    wa += wb;
    wd = std::rotl(wd ^ wa, 8);
    wc += wd;
    wb = std::rotl(wb ^ wc, 7);
}

void double_round(std::uint32_t *state) noexcept {
    quarter_round(state, 0, 4, 8, 12);
    quarter_round(state, 1, 5, 9, 13);
    quarter_round(state, 2, 6, 10, 14);
    quarter_round(state, 3, 7, 11, 15);
    quarter_round(state, 0, 5, 10, 15);
    quarter_round(state, 1, 6, 11, 12);
    quarter_round(state, 2, 7, 8, 13);
    quarter_round(state, 3, 4, 9, 14);
}

void init_state(std::uint32_t *state, const std::uint8_t *key, std::uint32_t counter,
                const std::uint8_t *nonce) noexcept {
    std::copy(kConstants.begin(), kConstants.end(), state);
    for (std::size_t i = 0; i < kKeyWords; ++i) {
        state[4 + i] = load_le(key + 4 * i);
    }
    state[12] = counter;
    for (std::size_t i = 0; i < kNonceWords; ++i) {
        state[13 + i] = load_le(nonce + 4 * i);
    }
}

void serialize_state(const std::uint32_t *state, std::uint8_t *output) noexcept {
    for (std::size_t i = 0; i < kStateWords; ++i) {
        store_le(state[i], output + 4 * i);
    }
}

void keystream_block(const std::uint8_t *key, std::uint32_t counter, const std::uint8_t *nonce,
                     std::uint8_t *output) noexcept {
    State initial;
    init_state(initial.data(), key, counter, nonce);
    State working = initial;
    for (int i = 0; i < kDoubleRounds; ++i) {
        double_round(working.data());
    }
    for (std::size_t i = 0; i < kStateWords; ++i) {
        working[i] += initial[i];
    }
    serialize_state(working.data(), output);
    // Both states hold the key.
    quorvel::secure_wipe(initial.data(), sizeof initial);
    quorvel::secure_wipe(working.data(), sizeof working);
}

}  // namespace

bool quorvel::chacha20_xor(const std::uint8_t *key32, std::uint32_t counter,
                           const std::uint8_t *nonce12, const std::uint8_t *input,
                           std::uint8_t *output, std::size_t length) noexcept {
    // Blocks counter to 2^32 - 1 remain; a text that needs one more is refused
    // before any byte is written, never wrapped round to counter 0.
    const std::uint64_t blocks_left = (std::uint64_t{1} << 32) - counter;
    if (static_cast<std::uint64_t>(length) > blocks_left * kBlockSize) {
        return false;
    }
    // The keystream would turn the ciphertext back into plaintext.
    SecretArray<kBlockSize> keystream;
    for (std::size_t offset = 0; offset < length; ++counter) {
        keystream_block(key32, counter, nonce12, keystream.data());
        const std::size_t count = std::min(kBlockSize, length - offset);
        for (std::size_t i = 0; i < count; ++i) {
            output[offset + i] = static_cast<std::uint8_t>(input[offset + i] ^ keystream[i]);
        }
        offset += count;
    }
    return true;
}

void chacha20_quarter_round(uint32_t state[16], int a, int b, int c, int d) {
    if (state != nullptr && is_word_index(a) && is_word_index(b) && is_word_index(c) &&
        is_word_index(d)) {
        quarter_round(state, a, b, c, d);
    }
}

void chacha20_init_state(uint32_t state[16], const uint8_t key[32], uint32_t counter,
                         const uint8_t nonce[12]) {
    if (state != nullptr && key != nullptr && nonce != nullptr) {
        init_state(state, key, counter, nonce);
    }
}

void chacha20_serialize_state(const uint32_t state[16], uint8_t output[64]) {
    if (state != nullptr && output != nullptr) {
        serialize_state(state, output);
    }
}

int chacha20_block(const uint8_t key[32], uint32_t counter, const uint8_t nonce[12],
                   uint8_t output[64]) {
    if (key == nullptr || nonce == nullptr || output == nullptr) {
        return -1;
    }
    keystream_block(key, counter, nonce, output);
    return 0;
}

int chacha20_encrypt(const uint8_t key[32], uint32_t counter, const uint8_t nonce[12],
                     const uint8_t *input, uint8_t *output, size_t length) {
    if (length == 0) {
        return 0;
    }
    if (key == nullptr || nonce == nullptr || input == nullptr || output == nullptr) {
        return -1;
    }
    return quorvel::chacha20_xor(key, counter, nonce, input, output, length) ? 0 : -1;
}
