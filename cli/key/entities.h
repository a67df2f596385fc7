// The NIP-19 entities (note, nprofile, nevent, naddr) as quorvel-key prints
// and reads them: one JSON object per entity.
#pragma once

#include <string_view>

#include "options.h"

// Entity texts and their JSON: up to NOSTR_NIP19_MAX_TEXT characters, and
// room for every value escaped.
inline constexpr std::size_t kMaxEntityInput = 65536;

// Decodes text (NUL-terminated) as an entity of that kind and prints its
// object; returns the exit status, after reporting any failure.
int print_decoded_entity(KeyKind kind, std::string_view text);

// Reads the object (for a note also 64 hex digits alone) from input
// (NUL-terminated) and prints the entity's text; returns the exit status.
int print_encoded_entity(KeyKind kind, std::string_view input);
