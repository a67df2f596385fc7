#include "nostr_crypto/hmac_state.h"

#include <cstdint>
#include <cstring>

#include "internal/secure.h"

namespace quorvel {

namespace {

template <typename Hash>
using State = std::array<typename Hash::Word, 8>;

// The state after one block of key ^ pad, written in place so no copy of it is left behind.
template <typename Hash>
void absorb_padded_key(const SecretArray<Hash::block_size> &key_block, unsigned char pad_byte,
                       State<Hash> &state) noexcept {
    SecretArray<Hash::block_size> padded;
    for (std::size_t i = 0; i < padded.size(); ++i) {
        padded[i] = static_cast<unsigned char>(key_block[i] ^ pad_byte);
    }
    state = Hash::initial_state;
    Hash::transform_blocks(state.data(), padded.data(), 1);
}

// Finishes a hash whose first block is already in `start`: the message, its
// padding and a length that counts that block too. The message is read whole
// before out is written.
template <typename Hash>
void finish_after_one_block(const State<Hash> &start, const unsigned char *message,
                            std::size_t message_len, unsigned char *out) noexcept {
    using Word = typename Hash::Word;
    constexpr std::size_t block_size = Hash::block_size;
    constexpr std::size_t length_offset = block_size - Hash::length_field_size;

    State<Hash> state = start;
    const std::size_t tail = message_len % block_size;
    const std::size_t full = message_len - tail;
    Hash::transform_blocks(state.data(), message, full / block_size);

    SecretArray<2 * block_size> final_blocks;
    if (tail != 0) {
        std::memcpy(final_blocks.data(), message + full, tail);
    }
    final_blocks[tail] = 0x80;
    const std::size_t final_count = tail >= length_offset ? 2 : 1;
    const std::uint64_t bit_count = (static_cast<std::uint64_t>(message_len) + block_size) * 8;
    store_be(bit_count, final_blocks.data() + final_count * block_size - sizeof(bit_count));
    Hash::transform_blocks(state.data(), final_blocks.data(), final_count);

    for (std::size_t i = 0; i < state.size(); ++i) {
        store_be(state[i], out + i * sizeof(Word));
    }
    secure_wipe(state.data(), sizeof state);
}

}  // namespace

template <typename Hash>
KeyedHmac<Hash>::KeyedHmac(const unsigned char *key, std::size_t key_len) noexcept {
    SecretArray<Hash::block_size> key_block;
    if (key_len > Hash::block_size) {
        sha2_hash<Hash>(key, key_len, key_block.data());
    } else if (key_len != 0) {
        std::memcpy(key_block.data(), key, key_len);
    }
    absorb_padded_key<Hash>(key_block, 0x36, inner_);
    absorb_padded_key<Hash>(key_block, 0x5c, outer_);
}

template <typename Hash>
KeyedHmac<Hash>::~KeyedHmac() {
    secure_wipe(inner_.data(), sizeof inner_);
    secure_wipe(outer_.data(), sizeof outer_);
}

template <typename Hash>
void KeyedHmac<Hash>::mac(const unsigned char *message, std::size_t message_len,
                          unsigned char *out) const noexcept {
    SecretArray<digest_size> inner_digest;
    finish_after_one_block<Hash>(inner_, message, message_len, inner_digest.data());
    finish_after_one_block<Hash>(outer_, inner_digest.data(), digest_size, out);
}

template class KeyedHmac<Sha512>;

}  // namespace quorvel
