// The candidate's tags: the event's tags, in their order, without any nonce
// tag, and one for this attempt appended last.
#pragma once

#include <cjson/cJSON.h>

#include <cstdint>

#include "internal/cjson_owner.h"

namespace quorvel {

// NOSTR_SUCCESS, or the status the search fails with.
int build_candidate_tags(const cJSON *tags, const char *nonce_text, int target, CjsonPtr &out);
int build_candidate_tags(const cJSON *tags, std::uint64_t nonce, int target, CjsonPtr &out);

}  // namespace quorvel
