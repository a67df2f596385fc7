// Events signed by a signer the caller made, so that a search derives its key pair once.
#pragma once

#include <cjson/cJSON.h>

#include <array>
#include <ctime>

#include "internal/cjson_owner.h"
#include "nostr_crypto/signer.h"

namespace quorvel {

using PublicKeyHex = std::array<char, 2 * kXonlyKeySize + 1>;

PublicKeyHex public_key_hex(const Signer &signer) noexcept;

// The event nostr_create_and_sign_event makes (pubkey, created_at, kind, tags, content, id, sig),
// tags taken over and created_at as given; null for an empty signer or when memory runs out.
CjsonPtr sign_event(const Signer &signer, int kind, const char *content, CjsonPtr tags,
                    time_t created_at);

}  // namespace quorvel
