// A private key read from a key file, or from the first line of standard
// input, ahead of the input the command works on.
#pragma once

#include <cstddef>
#include <string_view>

#include "input.h"
#include "key_bytes.h"

namespace quorvel::cli {

// Reads the private key from the key file at path (one line, hex or nsec).
// False after reporting why.
bool read_key_from_file(const char *path, PrivateKey &key) noexcept;

// Reads the private key (from the file at key_file, or standard input's first
// line when key_file is "-") and the rest of standard input, at most limit
// bytes of that, into input; body is what follows the key, NUL-terminated.
// False after reporting why.
bool read_key_and_body(const char *key_file, std::size_t limit, InputText &input, PrivateKey &key,
                       std::string_view &body) noexcept;

}  // namespace quorvel::cli
