/*
 * Applies the shared SHA-2 templates to SHA-512, for one block and for whole messages, where a
 * null pointer returns -1 even if len is 0.
 */
#include <quorvel.h>

#include "nostr_crypto/sha2.h"

namespace quorvel {

void sha512_transform(std::uint64_t state[8], const unsigned char block[128]) noexcept {
    sha2_compress<Sha512>(state, block);
}

}  // namespace quorvel

int nostr_sha512(const unsigned char *data, size_t len, unsigned char *hash64) {
    if (data == nullptr || hash64 == nullptr) {
        return -1;
    }
    quorvel::sha2_hash<quorvel::Sha512>(data, len, hash64);
    return 0;
}
