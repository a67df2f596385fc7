// The check every fast path passes against the portable path before the dispatcher uses it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nostr_crypto/sha256/detail.h"

namespace quorvel::sha256::detail {

// Deterministic filler for the messages of the self-tests and of the search engines' timing
// (xorshift32).
class TestPattern {
  public:
    explicit TestPattern(std::uint32_t seed) noexcept : x_(seed) {}
    std::uint32_t next() noexcept {
        x_ ^= x_ << 13;
        x_ ^= x_ >> 17;
        x_ ^= x_ << 5;
        return x_;
    }
    void fill(unsigned char *bytes, std::size_t size) noexcept {
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<unsigned char>(next() >> 24);
        }
    }

  private:
    std::uint32_t x_;
};

// Known digests, then random blocks from a random state.
bool passes_self_test(CompressFn compress_blocks) noexcept;
// Every lane of a batch and of a search, each lane with a message of its own.
bool passes_self_test(const BatchEngine &engine) noexcept;

}  // namespace quorvel::sha256::detail
