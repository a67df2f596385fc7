// Scrubbing of key material and plaintext before their memory is released.
#pragma once

#include <cstddef>

// Sets length bytes to zero in a way the optimiser may not drop, even right
// before the memory is freed or goes out of scope. Null or 0 does nothing.
void memory_clear(void *buffer, std::size_t length) noexcept;
