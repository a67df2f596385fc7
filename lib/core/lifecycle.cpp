#include "quorvel.h"

#include "nostr_crypto/sha256_engine.h"

int nostr_init(void) {
    // The hashing paths are chosen here, before any caller starts threads.
    quorvel::sha256::select_implementations();
    return nostr_crypto_init() == 0 ? NOSTR_SUCCESS : NOSTR_ERROR_CRYPTO_FAILED;
}

void nostr_cleanup(void) {
    nostr_crypto_cleanup();
}
