/*
 * memory_clear passes its buffer straight on to secure_wipe, which does the clearing.
 */
#include "nostr_crypto/memory_clear.h"

#include "internal/secure.h"

void memory_clear(void *buffer, std::size_t length) noexcept {
    quorvel::secure_wipe(buffer, length);
}
