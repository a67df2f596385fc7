/*
 * Computes one-shot HMACs with SHA-256 and SHA-512 through one template, hmac, which both public
 * functions instantiate. It brings the key to the size of one hash block, derives the two pads
 * from it and runs hash_padded twice, with the inner digest as the message of the outer pass. Each
 * pass joins pad and message in a heap buffer, so a call can also return -1 for lack of memory.
 */
#include <quorvel.h>

#include <cstdint>
#include <cstring>
#include <span>

#include "internal/secure.h"
#include "internal/wiped.h"
#include "nostr_crypto/sha2.h"

namespace {

using quorvel::SecretArray;

// Every hash here runs over key material, so its working state is wiped too.
template <typename Hash>
void hash_secret(const unsigned char *data, std::size_t len, unsigned char *out) noexcept {
    quorvel::sha2_finish<Hash, quorvel::Scratch::wiped>(Hash::initial_state, 0, data, len, out);
}

// out = hash(pad || message), through a fresh heap buffer. The message is
// copied before out is touched, so out may overlap it.
template <typename Hash, std::size_t B>
bool hash_padded(std::span<const unsigned char, B> pad, const unsigned char *message,
                 std::size_t message_len, unsigned char *out) noexcept {
    // B + message_len would wrap here and give a buffer too small for the two copies.
    if (message_len > SIZE_MAX - B) {
        return false;
    }
    // The pad is key material.
    const quorvel::WipedHeapBuffer buffer(B + message_len);
    if (!buffer) {
        return false;
    }
    std::memcpy(buffer.data(), pad.data(), B);
    std::memcpy(buffer.data() + B, message, message_len);
    hash_secret<Hash>(buffer.data(), B + message_len, out);
    return true;
}

template <typename Hash>
int hmac(const unsigned char *key, std::size_t key_len, const unsigned char *data,
         std::size_t data_len, unsigned char *out) noexcept {
    if (data == nullptr || out == nullptr || key == nullptr) {
        return -1;
    }
    constexpr std::size_t B = Hash::block_size;

    SecretArray<B> k0;
    // A key of exactly one block is copied as it is; only a longer one is hashed. With SHA-256 and
    // its 64-byte block, a 65-byte key becomes a 32-byte digest. HMAC needs the rest of k0 to be
    // zero, so this relies on SecretArray starting out zeroed.
    if (key_len > B) {
        hash_secret<Hash>(key, key_len, k0.data());
    } else {
        std::memcpy(k0.data(), key, key_len);
    }
    SecretArray<B> inner_pad;
    SecretArray<B> outer_pad;
    for (std::size_t i = 0; i < B; ++i) {
        inner_pad[i] = static_cast<unsigned char>(k0[i] ^ 0x36);
        outer_pad[i] = static_cast<unsigned char>(k0[i] ^ 0x5c);
    }

    SecretArray<Hash::digest_size> inner_digest;
    if (!hash_padded<Hash, B>(inner_pad.span(), data, data_len, inner_digest.data())) {
        return -1;
    }
    // The outer pass is the first to write out, so a failure in either pass leaves it untouched.
    if (!hash_padded<Hash, B>(outer_pad.span(), inner_digest.data(), inner_digest.size(), out)) {
        return -1;
    }
    return 0;
}

}  // namespace

int nostr_hmac_sha256(const unsigned char *key, size_t key_len, const unsigned char *data,
                      size_t data_len, unsigned char *output32) {
    return hmac<quorvel::Sha256>(key, key_len, data, data_len, output32);
}

int nostr_hmac_sha512(const unsigned char *key, size_t key_len, const unsigned char *data,
                      size_t data_len, unsigned char *output64) {
    return hmac<quorvel::Sha512>(key, key_len, data, data_len, output64);
}
