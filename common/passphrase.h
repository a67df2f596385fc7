// Passphrases: a BIP-39 one or an encrypted key's, from the file that holds it or asked for on
// the terminal.
#pragma once

#include <cstddef>

#include "internal/secure.h"

namespace quorvel::cli {

// A passphrase file is read whole, up to this many bytes; a typed one is as long at most.
inline constexpr std::size_t kMaxPassphrase = 4096;
using PassphraseText = SecretArray<kMaxPassphrase + 1>;

// The bytes of the file at path, less one trailing newline, NUL-terminated.
// False after the failure has been reported (a NUL byte in the file included).
bool read_passphrase(const char *path, PassphraseText &passphrase) noexcept;

// One line typed on the controlling terminal after prompt, echo off, NUL-terminated. False after
// reporting, also when there is no terminal.
bool ask_passphrase(const char *prompt, PassphraseText &passphrase) noexcept;

// From the file at path, or asked for on the terminal when path is null.
bool passphrase_from(const char *path, const char *prompt, PassphraseText &passphrase) noexcept;

}  // namespace quorvel::cli
