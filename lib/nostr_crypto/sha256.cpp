/*
 * Exposes single-block SHA-256 compression and a null-checked one-shot hash, both ending in
 * sha256::compress.
 */
#include <quorvel.h>

#include "nostr_crypto/sha2.h"

namespace quorvel {

void sha256_transform(std::uint32_t state[8], const unsigned char block[64]) noexcept {
    sha256::compress(state, block, 1);
}

}  // namespace quorvel

int nostr_sha256(const unsigned char *data, size_t len, unsigned char *hash32) {
    // Null data is refused even when len is 0.
    if (data == nullptr || hash32 == nullptr) {
        return -1;
    }
    quorvel::sha2_hash<quorvel::Sha256>(data, len, hash32);
    return 0;
}
