// Mining an event on several threads at once, through the library's search.
#pragma once

#include <cjson/cJSON.h>

#include "internal/cjson_owner.h"
#include "key_bytes.h"

// The event signed with key, its id with at least difficulty leading zero
// bits (0: signed as it is, no nonce tag), created_at the time of signing.
// Null after reporting why ("Error: Mining failed: ...").
quorvel::CjsonPtr mine_event(const cJSON *event, const quorvel::cli::PrivateKey &key,
                             unsigned difficulty, unsigned threads);
