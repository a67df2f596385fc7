// The event id and check for the library's own modules: nostr_event_id and nostr_verify_event.
#pragma once

#include <cjson/cJSON.h>

#include <cstddef>
#include <span>

namespace quorvel {

inline constexpr std::size_t kIdSize = 32;

// A status code as nostr_event_id's; a null event is invalid input.
int event_id(const cJSON *event, std::span<unsigned char, kIdSize> id) noexcept;

// A status code as nostr_verify_event's.
int verify_event(const cJSON *event) noexcept;

}  // namespace quorvel
