// What every message of a nonce search shares, worked out once per template with
// the round code the vector engines run, one plain word per "vector".
#include <algorithm>

#include "nostr_crypto/sha2.h"
#include "nostr_crypto/sha256/detail.h"
#include "nostr_crypto/sha256/lanes.h"
#include "nostr_crypto/sha256/scalar_lanes.h"

namespace quorvel::sha256 {
namespace {

constexpr std::size_t kBlock = 64;

using lanes::ScalarLanes;

void load_words(const unsigned char *block, std::uint32_t (&w)[16]) noexcept {
    for (std::size_t t = 0; t < 16; ++t) {
        w[t] = load_be<std::uint32_t>(block + 4 * t);
    }
}

// The first `count` rounds of `block` from `state`; they must read shared words only.
SharedRounds run_shared_rounds(const std::uint32_t (&state)[8], const unsigned char *block,
                               std::size_t count) noexcept {
    std::uint32_t w[16];
    load_words(block, w);
    lanes::Working<ScalarLanes> v = lanes::begin_block<ScalarLanes>(state);
    SharedRounds shared{};
    shared.count = count;
    for (std::size_t t = 0; t < count; ++t) {
        lanes::round<ScalarLanes>(v, K[t] + w[t]);
        shared.a[t] = v.a;
        shared.e[t] = v.e;
    }
    return shared;
}

// The working variables after the first `rounds` shared ones: each round shifts a new a and e
// in, so b..d and f..h are the a and e of the rounds before, or the entry state's words.
void resume_after(const SearchPlan &plan, std::size_t rounds,
                  std::uint32_t (&working)[8]) noexcept {
    for (std::size_t i = 0; i < 4; ++i) {
        const bool from_rounds = rounds > i;
        working[i] = from_rounds ? plan.shared.a[rounds - 1 - i] : plan.entry_state[i - rounds];
        working[4 + i] =
            from_rounds ? plan.shared.e[rounds - 1 - i] : plan.entry_state[4 + i - rounds];
    }
}

void schedule_block(const unsigned char *block, std::uint32_t (&kw)[64]) noexcept {
    std::uint32_t w[16];
    load_words(block, w);
    for (std::size_t t = 0; t < 64; ++t) {
        if (t >= 16) {
            lanes::schedule_word<ScalarLanes>(w, t);
        }
        kw[t] = K[t] + w[t % 16];
    }
}

}  // namespace

void prepare_search(const std::uint32_t midstate[8], const unsigned char *tail, std::size_t nblocks,
                    std::size_t varying_offset, std::size_t varying_len,
                    SearchPlan &plan) noexcept {
    std::copy_n(midstate, 8, plan.midstate);
    plan.nblocks = nblocks;

    const std::size_t size = nblocks * kBlock;
    const std::size_t begin = std::min(varying_offset, size == 0 ? 0 : size - 1);
    const std::size_t end = begin + std::max<std::size_t>(1, std::min(varying_len, size - begin));
    plan.first_block = std::min(begin / kBlock, nblocks);
    plan.scheduled_begin = std::min((end - 1) / kBlock + 1, nblocks);
    plan.scheduled_count =
        std::min(nblocks - plan.scheduled_begin, SearchPlan::kMaxScheduledBlocks);

    std::copy_n(midstate, 8, plan.entry_state);
    detail::compress_portable(plan.entry_state, tail, plan.first_block);
    plan.shared = plan.first_block < nblocks
                      ? run_shared_rounds(plan.entry_state, tail + plan.first_block * kBlock,
                                          begin % kBlock / 4)
                      : SharedRounds{};
    plan.resume_rounds = plan.shared.count / 2 * 2;
    resume_after(plan, plan.resume_rounds, plan.resume_state);
    for (std::size_t i = 0; i < plan.scheduled_count; ++i) {
        schedule_block(tail + (plan.scheduled_begin + i) * kBlock, plan.schedule[i]);
    }
}

}  // namespace quorvel::sha256
