// A private key read from a key file, or from the first line of standard
// input, ahead of the input the command works on: hex, an nsec, or an
// ncryptsec decrypted under its passphrase.
#pragma once

#include <cstddef>
#include <string_view>

#include "input.h"
#include "key_bytes.h"

namespace quorvel::cli {

// The help lines of --key-file and --passphrase-file, alike in every command that reads a key
// file.
inline constexpr const char *kKeyFileHelp =
    R"(  --key-file PATH       Read your private key (hex, nsec or ncryptsec, one
                        line) from PATH, which no one but you may read or
                        write; "-" reads it from the first line of standard
                        input
  --passphrase-file PATH
                        The passphrase of an ncryptsec key (else it is asked
                        on the terminal)
)";

// True for bech32 text whose checksum does not hold: most likely a key or entity text with a
// character mistyped, which deserves to be told apart from text of the wrong kind.
bool has_bad_checksum(const char *text) noexcept;

// True for a text that starts as an encrypted key does: "ncryptsec1", in either case.
bool is_ncryptsec(std::string_view text) noexcept;

// Decrypts an ncryptsec under the passphrase in the file at passphrase_path, or asked for on the
// terminal when that is null; where names the text in messages. key_security, when not null,
// gets the text's key-security byte. False after reporting why.
bool decrypt_private_key(std::string_view text, const char *where, const char *passphrase_path,
                         PrivateKey &key, unsigned char *key_security = nullptr) noexcept;

// Reads the private key from the key file at path (one line: hex, an nsec or
// an ncryptsec, whose passphrase is as decrypt_private_key takes it). False
// after reporting why.
bool read_key_from_file(const char *path, PrivateKey &key,
                        const char *passphrase_path = nullptr) noexcept;

// Reads the private key (from the file at key_file, or standard input's first
// line when key_file is "-") and the rest of standard input, at most limit
// bytes of that, into input; body is what follows the key, NUL-terminated.
// False after reporting why.
bool read_key_and_body(const char *key_file, std::size_t limit, InputText &input, PrivateKey &key,
                       std::string_view &body, const char *passphrase_path = nullptr) noexcept;

}  // namespace quorvel::cli
