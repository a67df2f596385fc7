// The NIP-01 id serialization of an event object.
#pragma once

#include <cjson/cJSON.h>

#include <array>
#include <ctime>

#include "internal/cjson_owner.h"

namespace quorvel {

// An event object with pubkey, created_at, kind, tags (taken over, or [] for
// null) and content ("" for null), in that order; null when memory runs out.
CjsonPtr build_unsigned_event(const char *pubkey_hex, time_t created_at, int kind, CjsonPtr tags,
                              const char *content);

// Compact text of [0, pubkey, created_at, kind, tags, content] taken from the
// event's members of exactly those names, or null when a member is missing or
// memory runs out.
CjsonText serialize_for_id(const cJSON *event);

// The SHA-256 of a serialization: the event id.
std::array<unsigned char, 32> id_of_serialization(const char *text) noexcept;

}  // namespace quorvel
