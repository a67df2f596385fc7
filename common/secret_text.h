// Character views of wiped byte buffers, for texts that hold secrets.
#pragma once

#include <cstddef>

#include "internal/secure.h"

namespace quorvel::cli {

template <std::size_t N>
char *chars(SecretArray<N> &buffer) noexcept {
    return reinterpret_cast<char *>(buffer.data());
}

}  // namespace quorvel::cli
