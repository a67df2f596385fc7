// AES-256 (FIPS-197) in CBC mode (SP 800-38A), byte by byte on the FIPS state
// layout: byte k of a block is row k % 4, column k / 4.
#include "nostr_aes/aes.h"

#include <quorvel.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "nostr_aes/aes_tables.h"

namespace {

using quorvel::aes::kInverseSbox;
using quorvel::aes::kRcon;
using quorvel::aes::kSbox;
using Table = std::array<std::uint8_t, 256>;
using Word = std::array<std::uint8_t, 4>;

// A context holds 240 bytes of round keys and a 16-byte chaining value. KeyExpansion fills the
// round keys, which cipher applies from round 0 up and inverse_cipher from round 14 down. Both CBC
// functions work in place and leave the last ciphertext block in ctx->iv, so one message may be
// passed in several calls of whole blocks. The key and the IV must be set before the first of
// those calls, and the IV again before a new message.
constexpr std::size_t kBlockSize = 16;
constexpr std::size_t kKeyWords = 8;
constexpr std::size_t kRounds = 14;
// One round key goes in before the first round and one after each round: 4 * 15 = 60 words, or 240
// bytes.
constexpr std::size_t kScheduleWords = 4 * (kRounds + 1);
// KeyExpansion and the IV copies write fixed byte counts, so a context of other sizes must not
// compile.
static_assert(sizeof(AES_context::round_keys) == 4 * kScheduleWords);
static_assert(sizeof(AES_context::iv) == kBlockSize);

// Multiplication by x in GF(2^8) on a byte held in an unsigned.
constexpr unsigned xtime(unsigned value) noexcept {
    // The value must fit in a byte, so that value >> 7 is 0 or 1 and the reduction needs no
    // branch: 0x80 gives 0x100 ^ 0x1b = 0x11b, masked to 0x1b.
    return ((value << 1) ^ ((value >> 7) * 0x1b)) & 0xff;
}

void substitute(std::uint8_t *bytes, std::size_t count, const Table &table) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = table[bytes[i]];
    }
}

void xor_into(std::uint8_t *target, const std::uint8_t *source, std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        target[i] ^= source[i];
    }
}

// Row r moves left by r columns (steps 1) or right by r columns (steps 3).
void rotate_rows(std::uint8_t *state, std::size_t steps) noexcept {
    std::array<std::uint8_t, kBlockSize> original;
    // The rows are rewritten in place, so the sources must come from a copy.
    std::memcpy(original.data(), state, kBlockSize);
    for (std::size_t row = 1; row < 4; ++row) {
        for (std::size_t column = 0; column < 4; ++column) {
            // With steps 1, row 1 of column 3 comes from column (3 + 1) % 4 = 0; with steps 3, row
            // 1 of column 0 comes from column 3, which undoes it.
            state[row + 4 * column] = original[row + 4 * ((column + steps * row) % 4)];
        }
    }
}

// Row i of a column becomes 2a[i] ^ 3a[i+1] ^ a[i+2] ^ a[i+3] (indices mod 4),
// computed as a[i] ^ (a[0] ^ a[1] ^ a[2] ^ a[3]) ^ 2(a[i] ^ a[i+1]).
void mix_column(std::uint8_t *column) noexcept {
    const std::array<unsigned, 4> a = {column[0], column[1], column[2], column[3]};
    const unsigned all = a[0] ^ a[1] ^ a[2] ^ a[3];
    for (std::size_t i = 0; i < 4; ++i) {
        column[i] = static_cast<std::uint8_t>(a[i] ^ all ^ xtime(a[i] ^ a[(i + 1) % 4]));
    }
}

// InvMixColumns is MixColumns after multiplying by the circulant {05 00 04 00}:
// {02 03 01 01} x {05 00 04 00} = {0e 0b 0d 09}.
void inverse_mix_column(std::uint8_t *column) noexcept {
    // Two xtime calls multiply by 4, so column[0] becomes 5a[0] ^ 4a[2]. Both sums are taken
    // before the loop overwrites their inputs.
    const unsigned even = xtime(xtime(column[0] ^ column[2]));
    const unsigned odd = xtime(xtime(column[1] ^ column[3]));
    for (std::size_t i = 0; i < 4; ++i) {
        column[i] = static_cast<std::uint8_t>(column[i] ^ (i % 2 == 0 ? even : odd));
    }
    mix_column(column);
}

template <void (*mix)(std::uint8_t *) noexcept>
void mix_columns(std::uint8_t *state) noexcept {
    for (std::size_t column = 0; column < 4; ++column) {
        mix(state + 4 * column);
    }
}

const std::uint8_t *round_key(const std::uint8_t *round_keys, std::size_t round) noexcept {
    return round_keys + round * kBlockSize;
}

void cipher(std::uint8_t *state, const std::uint8_t *round_keys) noexcept {
    xor_into(state, round_key(round_keys, 0), kBlockSize);
    for (std::size_t round = 1; round <= kRounds; ++round) {
        substitute(state, kBlockSize, kSbox);
        rotate_rows(state, 1);
        // The last round of AES has no MixColumns; inverse_cipher matches this by adding key 14
        // and going straight to the row shift.
        if (round != kRounds) {
            mix_columns<mix_column>(state);
        }
        xor_into(state, round_key(round_keys, round), kBlockSize);
    }
}

void inverse_cipher(std::uint8_t *state, const std::uint8_t *round_keys) noexcept {
    xor_into(state, round_key(round_keys, kRounds), kBlockSize);
    // The test comes before the decrement, so the body sees rounds 13 down to 0 and the unsigned
    // counter is not used after it wraps.
    for (std::size_t round = kRounds; round-- > 0;) {
        rotate_rows(state, 3);
        substitute(state, kBlockSize, kInverseSbox);
        xor_into(state, round_key(round_keys, round), kBlockSize);
        // cipher mixes first and adds the key second, so the key comes off before the mix is
        // undone. Key 0 was added with no mix before it.
        if (round != 0) {
            mix_columns<inverse_mix_column>(state);
        }
    }
}

}  // namespace

void KeyExpansion(std::uint8_t round_keys[240], const std::uint8_t key[32]) noexcept {
    std::memcpy(round_keys, key, 4 * kKeyWords);
    for (std::size_t i = kKeyWords; i < kScheduleWords; ++i) {
        Word temp;
        std::memcpy(temp.data(), round_keys + 4 * (i - 1), temp.size());
        // Word 8 is w[7] rotated one byte, substituted and combined with kRcon[1], then XORed with
        // w[0]. The last index is 59, so kRcon is read from 1 to 7.
        if (i % kKeyWords == 0) {
            temp = {temp[1], temp[2], temp[3], temp[0]};
            substitute(temp.data(), temp.size(), kSbox);
            temp[0] ^= kRcon[i / kKeyWords];
        } else if (i % kKeyWords == 4) {
            // Only 256-bit keys have this extra substitution halfway through each group of eight,
            // as at word 12; there is no rotation or round constant.
            substitute(temp.data(), temp.size(), kSbox);
        }
        xor_into(temp.data(), round_keys + 4 * (i - kKeyWords), temp.size());
        std::memcpy(round_keys + 4 * i, temp.data(), temp.size());
    }
}

namespace quorvel::aes {

void set_key_and_iv(AES_context &ctx, const std::uint8_t *key32,
                    const std::uint8_t *iv16) noexcept {
    KeyExpansion(ctx.round_keys, key32);
    std::memcpy(ctx.iv, iv16, kBlockSize);
}

void cbc_encrypt(AES_context &ctx, std::uint8_t *buf, std::size_t length) noexcept {
    for (std::size_t offset = 0; length - offset >= kBlockSize; offset += kBlockSize) {
        std::uint8_t *block = buf + offset;
        xor_into(block, ctx.iv, kBlockSize);
        cipher(block, ctx.round_keys);
        std::memcpy(ctx.iv, block, kBlockSize);
    }
}

void cbc_decrypt(AES_context &ctx, std::uint8_t *buf, std::size_t length) noexcept {
    for (std::size_t offset = 0; length - offset >= kBlockSize; offset += kBlockSize) {
        std::uint8_t *block = buf + offset;
        std::array<std::uint8_t, kBlockSize> ciphertext;
        std::memcpy(ciphertext.data(), block, kBlockSize);
        inverse_cipher(block, ctx.round_keys);
        xor_into(block, ctx.iv, kBlockSize);
        std::memcpy(ctx.iv, ciphertext.data(), kBlockSize);
    }
}

}  // namespace quorvel::aes

void AES_init_ctx(AES_context *ctx, const uint8_t *key32) {
    if (ctx != nullptr && key32 != nullptr) {
        KeyExpansion(ctx->round_keys, key32);
    }
}

void AES_init_ctx_iv(AES_context *ctx, const uint8_t *key32, const uint8_t *iv16) {
    if (ctx != nullptr && key32 != nullptr && iv16 != nullptr) {
        quorvel::aes::set_key_and_iv(*ctx, key32, iv16);
    }
}

void AES_ctx_set_iv(AES_context *ctx, const uint8_t *iv16) {
    if (ctx != nullptr && iv16 != nullptr) {
        std::memcpy(ctx->iv, iv16, kBlockSize);
    }
}

void AES_CBC_encrypt_buffer(AES_context *ctx, uint8_t *buf, size_t length) {
    if (ctx != nullptr && buf != nullptr) {
        quorvel::aes::cbc_encrypt(*ctx, buf, length);
    }
}

void AES_CBC_decrypt_buffer(AES_context *ctx, uint8_t *buf, size_t length) {
    if (ctx != nullptr && buf != nullptr) {
        quorvel::aes::cbc_decrypt(*ctx, buf, length);
    }
}
