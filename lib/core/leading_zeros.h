// NIP-13 difficulty: the number of leading zero bits of an event id.
#pragma once

#include <bit>
#include <cstdint>
#include <span>

namespace quorvel {

constexpr int count_leading_zero_bits(std::span<const unsigned char, 32> id) noexcept {
    int count = 0;
    for (unsigned char byte : id) {
        if (byte != 0) {
            return count + std::countl_zero(byte);
        }
        count += 8;
    }
    return count;
}

}  // namespace quorvel
