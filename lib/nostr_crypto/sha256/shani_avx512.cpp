// Sixteen AVX-512 lanes and three SHA-NI streams in one thread, four rounds of each in turn: the
// SHA unit and the vector units work side by side on nineteen messages. A fourth stream's words
// and states no longer fit in xmm0-15, the only registers the SHA instructions take, beside the
// lanes, and the blocks with a message schedule lose more than the shared blocks gain.
#include "nostr_crypto/sha256/detail.h"

#if defined(QUORVEL_HAVE_SHANI_AVX512)

#include "nostr_crypto/sha256/avx512_lanes.h"
#include "nostr_crypto/sha256/lanes.h"
#include "nostr_crypto/sha256/shani_rounds.h"

namespace quorvel::sha256::detail {
namespace {

constexpr std::size_t kLanes = 16;
constexpr std::size_t kStreams = 3;

using Lanes = Avx512Lanes;
using Streams = std::array<shani::State, kStreams>;

// Messages 0 to 15 in the lanes, the rest in the streams.
struct States {
    V lanes[8];
    Streams streams;
};

// The two functions the rounds are unrolled in start on a 256-byte boundary. The short note's
// speed follows where they start: from some starts it ran at 0.86 of avx512, and with 64 bytes the
// same code lost up to 4 % from one build to the next; 512 and 4096 lost more.

// Block b of every message from its tail; the lanes skip shared.count rounds, the streams the
// first skipped_pairs pairs, and the streams add `start` at the end.
[[gnu::aligned(256)]] void message_blocks(States &states, const unsigned char *const *tails,
                                          std::size_t b, const SharedRounds &shared,
                                          std::size_t skipped_pairs,
                                          const Streams &start) noexcept {
    V w[16];
    Lanes::load_block(tails, 64 * b, w);
    __m128i stream_words[kStreams][4];
    shani::load_blocks<kStreams>(states.streams, stream_words,
                                 shani::blocks_at<kStreams>(tails + kLanes, b), skipped_pairs);
    lanes::Working<Lanes> v = lanes::begin_block<Lanes>(states.lanes);
#pragma GCC unroll 16
    for (std::size_t g = 0; g < 16; ++g) {
#pragma GCC unroll 4
        for (std::size_t t = 4 * g; t < 4 * g + 4; ++t) {
            lanes::message_round<Lanes>(v, w, t, shared);
        }
        shani::message_group<kStreams>(states.streams, stream_words, g, skipped_pairs);
    }
    lanes::end_block<Lanes>(states.lanes, v);
    shani::add_states<kStreams>(states.streams, start);
}

// A block that every message shares, from its W + K.
void scheduled_blocks(States &states, const std::uint32_t *kw) noexcept {
    const Streams start = states.streams;
    lanes::Working<Lanes> v = lanes::begin_block<Lanes>(states.lanes);
#pragma GCC unroll 16
    for (std::size_t g = 0; g < 16; ++g) {
#pragma GCC unroll 4
        for (std::size_t t = 4 * g; t < 4 * g + 4; ++t) {
            lanes::round<Lanes>(v, Lanes::broadcast(kw[t]));
        }
        shani::scheduled_group<kStreams>(states.streams, kw, g);
    }
    lanes::end_block<Lanes>(states.lanes, v);
    shani::add_states<kStreams>(states.streams, start);
}

// As lanes::search_states and shani::search_states, both at once.
[[gnu::aligned(256)]] States search_states(const SearchPlan &plan,
                                           const unsigned char *const *tails) noexcept {
    States states;
    lanes::broadcast_state<Lanes>(plan.entry_state, states.lanes);
    Streams entry;
    entry.fill(shani::load_state(plan.entry_state));
    if (plan.first_block == plan.nblocks) {
        states.streams = entry;
        return states;
    }
    states.streams.fill(shani::load_state(plan.resume_state));
    message_blocks(states, tails, plan.first_block, plan.shared, plan.resume_rounds / 2, entry);
    for (std::size_t b = plan.first_block + 1; b < plan.nblocks; ++b) {
        if (const std::uint32_t *kw = plan.schedule_of(b)) {
            scheduled_blocks(states, kw);
        } else {
            const Streams start = states.streams;
            message_blocks(states, tails, b, lanes::kNoSharedRounds, 0, start);
        }
    }
    return states;
}

void compress_batch(const std::uint32_t midstate[8], const unsigned char *const *tails,
                    std::size_t nblocks, std::uint32_t (*out)[8]) noexcept {
    lanes::compress_batch<Lanes>(midstate, tails, nblocks, out);
    shani::compress_batch<kStreams>(midstate, tails + kLanes, nblocks, out + kLanes);
}

void search(const SearchPlan &plan, const unsigned char *const *tails,
            std::uint32_t (*out)[8]) noexcept {
    const States states = search_states(plan, tails);
    Lanes::store_states(states.lanes, out);
    shani::store_states<kStreams>(states.streams, out + kLanes);
}

void search_first(const SearchPlan &plan, const unsigned char *const *tails,
                  std::uint32_t *first) noexcept {
    const States states = search_states(plan, tails);
    Lanes::store_lanes(states.lanes[0], first);
    shani::store_first_words<kStreams>(states.streams, first + kLanes);
}

}  // namespace

constinit const Engine shani_avx512_engine = {
    "shani_avx512",    &CpuFeatures::shani_and_avx512,
    kLanes + kStreams, nullptr,
    compress_batch,    search,
    search_first,      run_in_batches<kLanes + kStreams, search_first>};

}  // namespace quorvel::sha256::detail

#else

QUORVEL_SHA256_NOT_BUILT(shani_avx512);

#endif
