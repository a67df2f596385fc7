// The keys of a conversation: yours from a key file or standard input, the
// other party's from the command line.
#pragma once

#include <cstddef>
#include <string_view>

#include "input.h"
#include "key_bytes.h"
#include "options.h"

using quorvel::cli::private_key;
using quorvel::cli::public_key;

// Reads the private key (from its file, or standard input's first line) and
// the rest of standard input, at most limit bytes of that, into input; body
// is what follows the key, NUL-terminated. False after reporting why.
bool read_key_and_body(const msg_options &options, std::size_t limit,
                       quorvel::cli::input_text &input, private_key &key,
                       std::string_view &body) noexcept;

// The --to or --from key: an npub or 64 hex digits, the x coordinate of a
// point on the curve. False after reporting why.
bool decode_peer_key(const msg_options &options, public_key &key) noexcept;
