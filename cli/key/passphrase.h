// The BIP-39 passphrase of a NIP-06 key pair, read from the file that holds it.
#pragma once

#include <cstddef>

#include "internal/secure.h"

// A passphrase file is read whole, up to this many bytes.
inline constexpr std::size_t kMaxPassphrase = 4096;
using PassphraseText = quorvel::SecretArray<kMaxPassphrase + 1>;

// The bytes of the file at path, less one trailing newline, NUL-terminated.
// False after the failure has been reported (a NUL byte in the file included).
bool read_passphrase(const char *path, PassphraseText &passphrase) noexcept;
