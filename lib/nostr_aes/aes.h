// AES-256 internals shared with the tests: the FIPS-197 key schedule.
#pragma once

#include <cstdint>

// The 60 schedule words w[0] to w[59] of a 256-bit key, 4 bytes each, in order.
void KeyExpansion(std::uint8_t round_keys[240], const std::uint8_t key[32]) noexcept;
