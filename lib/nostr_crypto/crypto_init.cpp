/*
 * Creates and destroys the curve adapter's context, turning its success value 1 into 0.
 */
#include "quorvel.h"

int nostr_crypto_init(void) {
    return nostr_secp256k1_context_create() == 1 ? 0 : -1;
}

void nostr_crypto_cleanup(void) {
    nostr_secp256k1_context_destroy();
}
