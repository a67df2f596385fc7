// The yardstick of the search on the SHA extensions: the plainest fast loop of its work, with
// nothing of the search's own machinery in its rounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "nostr_crypto/sha256/engine.h"

namespace quorvel::bench {

// One template's attempts as the loop sees them: the blocks that hold the digits, from the state
// entering the first of them, and the W + K of every block after the last.
struct PlainLoopWork {
    const sha256::SearchPlan *plan;
    std::vector<unsigned char> digit_blocks;
    std::size_t digit_offset;  // into digit_blocks
    unsigned digits;
};

// `batches` times `streams` attempts, stream i counting up from first_nonce + i * batches; the
// most leading zero bits of any id.
using PlainLoopFn = int (*)(const PlainLoopWork &work, std::uint64_t first_nonce,
                            std::uint64_t batches);

// The loop with 1, 4 or 8 attempts in flight; nullptr when this build has no SHA extensions.
// The caller makes sure the CPU has them.
PlainLoopFn plain_shani_loop(std::size_t streams) noexcept;

}  // namespace quorvel::bench
