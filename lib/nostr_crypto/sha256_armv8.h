// The ARMv8 SHA-2 engine's entry points. Not yet in sha256_engine.h: the
// dispatcher does not offer this engine so far.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nostr_crypto/sha256_engine.h"

namespace quorvel::sha256::detail {

inline constexpr std::size_t kArmv8Streams = 2;

void compress_armv8(std::uint32_t state[8], const unsigned char *blocks,
                    std::size_t nblocks) noexcept;
void compress_batch_armv8(const std::uint32_t midstate[8], const unsigned char *const *tails,
                          std::size_t nblocks, std::uint32_t (*out)[8]) noexcept;
void search_armv8(const SearchPlan &plan, const unsigned char *const *tails,
                  std::uint32_t (*out)[8]) noexcept;
void search_first_armv8(const SearchPlan &plan, const unsigned char *const *tails,
                        std::uint32_t *first) noexcept;

}  // namespace quorvel::sha256::detail
