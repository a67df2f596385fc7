#include "quorvel.h"

int nostr_init(void) {
    return nostr_crypto_init() == 0 ? NOSTR_SUCCESS : NOSTR_ERROR_CRYPTO_FAILED;
}

void nostr_cleanup(void) {
    nostr_crypto_cleanup();
}
