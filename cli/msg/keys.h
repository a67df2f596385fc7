// The other party's key of a conversation, from the command line (yours comes
// through key_input.h).
#pragma once

#include <cstddef>
#include <string_view>

#include "input.h"
#include "key_bytes.h"
#include "options.h"

using quorvel::cli::PrivateKey;
using quorvel::cli::PublicKey;

// A public key given with option for the role named: an npub, a nostr: URI of one, or 64 hex
// digits, the x coordinate of a point on the curve. False after reporting why.
bool decode_public_key(const char *text, const char *role, const char *option,
                       PublicKey &key) noexcept;

// The --to or --from key of encrypt and decrypt.
bool decode_peer_key(const MsgOptions &options, PublicKey &key) noexcept;
