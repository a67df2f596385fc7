// The system's random source, for the library's own modules.
#pragma once

#include <span>

namespace quorvel {

// Fills bytes from /dev/urandom; false when it cannot be read in full (or bytes is empty).
bool fill_random(std::span<unsigned char> bytes) noexcept;

}  // namespace quorvel
