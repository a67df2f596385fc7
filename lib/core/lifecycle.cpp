#include "quorvel.h"

#include "nostr_crypto/sha256/engine.h"
#include "nostr_secp256k1/curve.h"

int nostr_init(void) {
    // The hashing paths are tested here, before any caller starts threads; the search's engine is
    // timed when the first search needs it.
    quorvel::sha256::select_implementations();
    return quorvel::curve::create_context() ? NOSTR_SUCCESS : NOSTR_ERROR_CRYPTO_FAILED;
}

void nostr_cleanup(void) {
    quorvel::curve::destroy_context();
}
