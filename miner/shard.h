// One share of the nonces for one copy of the miner among many: shard K of N
// takes the nonces congruent to K modulo N, and its T workers divide them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct Shard {
    std::uint64_t index = 0;
    std::uint64_t count = 1;
};

// Where one worker's nonces start and how far apart they are: worker j of T
// in shard K of N tries K + N * (j + T * i) for i = 0, 1, ...
struct WorkerNonces {
    std::uint64_t first = 0;
    std::uint64_t step = 1;
};

// Nullopt when the first nonce or the step passes 2^64 - 1.
std::optional<WorkerNonces> worker_nonces(const Shard &shard, std::uint64_t worker,
                                          std::uint64_t thread_count);

// "K/N" with 0 <= K < N, both plain decimal digits; nullopt for anything else.
std::optional<Shard> parse_shard(std::string_view text);
