#include "quorvel.h"

#include "nostr_crypto/sha256/engine.h"

int nostr_init(void) {
    // The hashing paths are tested here, before any caller starts threads; the search's engine is
    // timed when the first search needs it.
    quorvel::sha256::select_implementations();
    return nostr_crypto_init() == 0 ? NOSTR_SUCCESS : NOSTR_ERROR_CRYPTO_FAILED;
}

void nostr_cleanup(void) {
    nostr_crypto_cleanup();
}
