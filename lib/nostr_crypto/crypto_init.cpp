#include "nostr_secp256k1/curve.h"
#include "quorvel.h"

int nostr_crypto_init(void) {
    return quorvel::curve::create_context() ? 0 : -1;
}

void nostr_crypto_cleanup(void) {
    quorvel::curve::destroy_context();
}
