// PBKDF2 (RFC 8018, 5.2) with HMAC-SHA512, whole 64-byte blocks only.
#include <quorvel.h>

#include <cstdint>
#include <cstring>

#include "internal/secure.h"
#include "internal/wiped.h"
#include "nostr_crypto/hmac_state.h"
#include "nostr_crypto/kdf.h"

namespace {

using quorvel::KeyedHmac;
using quorvel::SecretArray;
using quorvel::Sha512;

constexpr std::size_t kBlockSize = Sha512::digest_size;
constexpr std::size_t kIndexSize = 4;

// Block indexes are 32 bits; RFC 8018 calls a longer request "derived key too long".
constexpr std::size_t kMaxBlocks = UINT32_MAX;

bool is_valid_output_length(std::size_t output_len) noexcept {
    return output_len != 0 && output_len % kBlockSize == 0 && output_len / kBlockSize <= kMaxBlocks;
}

// T = U1 ^ U2 ^ ... ^ Uc, with U1 the MAC of the salt block and each further U
// the MAC of the one before.
void derive_block(const KeyedHmac<Sha512> &prf, const quorvel::WipedHeapBuffer &salt_block,
                  int iterations, unsigned char *block_out) noexcept {
    SecretArray<kBlockSize> u;
    SecretArray<kBlockSize> t;
    prf.mac(salt_block.data(), salt_block.size(), u.data());
    std::memcpy(t.data(), u.data(), kBlockSize);
    for (int round = 1; round < iterations; ++round) {
        prf.mac(u.data(), kBlockSize, u.data());
        for (std::size_t i = 0; i < kBlockSize; ++i) {
            t[i] ^= u[i];
        }
    }
    std::memcpy(block_out, t.data(), kBlockSize);
}

}  // namespace

bool quorvel::pbkdf2_hmac_sha512(const unsigned char *password, std::size_t password_len,
                                 const unsigned char *salt, std::size_t salt_len, int iterations,
                                 unsigned char *output, std::size_t output_len) noexcept {
    if (iterations <= 0 || !is_valid_output_length(output_len) ||
        salt_len > SIZE_MAX - kIndexSize) {
        return false;
    }
    // The salt may carry a passphrase (BIP-39), hence a wiped buffer.
    WipedHeapBuffer salt_block(salt_len + kIndexSize);
    if (!salt_block) {
        return false;
    }
    if (salt_len != 0) {
        std::memcpy(salt_block.data(), salt, salt_len);
    }
    // The pads are keyed once per call; every iteration then runs from those states.
    const KeyedHmac<Sha512> prf(password, password_len);
    const std::size_t block_count = output_len / kBlockSize;
    for (std::size_t block = 0; block < block_count; ++block) {
        store_be(static_cast<std::uint32_t>(block + 1), salt_block.data() + salt_len);
        derive_block(prf, salt_block, iterations, output + block * kBlockSize);
    }
    return true;
}

int nostr_pbkdf2_hmac_sha512(const unsigned char *password, size_t password_len,
                             const unsigned char *salt, size_t salt_len, int iterations,
                             unsigned char *output, size_t output_len) {
    const bool present = password != nullptr && salt != nullptr && output != nullptr;
    return present && quorvel::pbkdf2_hmac_sha512(password, password_len, salt, salt_len,
                                                  iterations, output, output_len)
               ? 0
               : -1;
}
