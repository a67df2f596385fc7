// The NIP-01 id serialization of an event object.
#pragma once

#include <cjson/cJSON.h>

#include "internal/cjson_owner.h"

namespace quorvel {

// Compact text of [0, pubkey, created_at, kind, tags, content] taken from the
// event's members, or null when a member is missing or memory runs out.
CjsonText serialize_for_id(const cJSON *event);

}  // namespace quorvel
