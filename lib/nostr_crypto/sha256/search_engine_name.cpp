/*
 * Gives C callers the name of the search engine in use, choosing one first if needed.
 */
#include <quorvel.h>

#include "nostr_crypto/sha256/engine.h"

extern "C" const char *nostr_search_engine_name(void) {
    return quorvel::sha256::implementation_name(quorvel::sha256::search_engine().implementation);
}
