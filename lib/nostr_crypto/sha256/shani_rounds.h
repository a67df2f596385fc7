// SHA-NI compression of N independent streams, interleaved step by step so that
// the streams fill each other's sha256rnds2 latency. Only for files built with
// -msha -msse4.1.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "nostr_crypto/sha2.h"
#include "nostr_crypto/sha256/detail.h"
#include "nostr_crypto/sha256/search_run.h"

namespace quorvel::sha256::shani {

// The register layout sha256rnds2 works on: {F, E, B, A} and {H, G, D, C},
// lowest lane first.
struct State {
    __m128i abef;
    __m128i cdgh;
};

[[gnu::always_inline]] inline State load_state(const std::uint32_t words[8]) noexcept {
    const __m128i abcd = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words));
    const __m128i efgh = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words + 4));
    const __m128i badc = _mm_shuffle_epi32(abcd, 0xb1);
    const __m128i hgfe = _mm_shuffle_epi32(efgh, 0x1b);
    return {_mm_alignr_epi8(badc, hgfe, 8), _mm_blend_epi16(hgfe, badc, 0xf0)};
}

[[gnu::always_inline]] inline void store_state(const State &state,
                                               std::uint32_t words[8]) noexcept {
    const __m128i abef = _mm_shuffle_epi32(state.abef, 0x1b);
    const __m128i ghcd = _mm_shuffle_epi32(state.cdgh, 0xb1);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(words), _mm_blend_epi16(abef, ghcd, 0xf0));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(words + 4), _mm_alignr_epi8(ghcd, abef, 8));
}

[[gnu::always_inline]] inline __m128i load_message_words(const unsigned char *bytes) noexcept {
    const __m128i big_endian_words = _mm_set_epi64x(0x0c0d0e0f08090a0b, 0x0405060700010203);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes)),
                            big_endian_words);
}

// Two rounds each, from the low and the high pair of W + K; after the first the halves have
// swapped roles, after the second they are back.
[[gnu::always_inline]] inline void first_two_rounds(State &state, __m128i words_plus_k) noexcept {
    state.cdgh = _mm_sha256rnds2_epu32(state.cdgh, state.abef, words_plus_k);
}
[[gnu::always_inline]] inline void second_two_rounds(State &state, __m128i words_plus_k) noexcept {
    state.abef =
        _mm_sha256rnds2_epu32(state.abef, state.cdgh, _mm_shuffle_epi32(words_plus_k, 0x0e));
}
[[gnu::always_inline]] inline void four_rounds(State &state, __m128i words_plus_k) noexcept {
    first_two_rounds(state, words_plus_k);
    second_two_rounds(state, words_plus_k);
}

// W[4g..4g+3] from the sha256msg1 of the two oldest groups before it and the two newest.
[[gnu::always_inline]] inline __m128i next_words_from(__m128i msg1, __m128i w2,
                                                      __m128i w3) noexcept {
    return _mm_sha256msg2_epu32(_mm_add_epi32(msg1, _mm_alignr_epi8(w3, w2, 4)), w3);
}

// The first half of a schedule step, worked out in the step.
struct ScheduleStep {
    [[gnu::always_inline]] __m128i operator()(std::size_t, std::size_t, __m128i w0,
                                              __m128i w1) const noexcept {
        return _mm_sha256msg1_epu32(w0, w1);
    }
};

template <std::size_t N>
[[gnu::always_inline]] inline void add_states(std::array<State, N> &states,
                                              const std::array<State, N> &start) noexcept {
    for (std::size_t s = 0; s < N; ++s) {
        states[s].abef = _mm_add_epi32(states[s].abef, start[s].abef);
        states[s].cdgh = _mm_add_epi32(states[s].cdgh, start[s].cdgh);
    }
}

// Each stream's first four groups of words of its block, and its state as the rounds resume
// after 2 * skipped_pairs of them.
template <std::size_t N>
[[gnu::always_inline]] inline void load_blocks(std::array<State, N> &states, __m128i (&w)[N][4],
                                               const std::array<const unsigned char *, N> &blocks,
                                               std::size_t skipped_pairs) noexcept {
    for (std::size_t s = 0; s < N; ++s) {
        for (std::size_t g = 0; g < 4; ++g) {
            w[s][g] = load_message_words(blocks[s] + 16 * g);
        }
        if (skipped_pairs % 2 != 0) {
            std::swap(states[s].abef, states[s].cdgh);  // as the group's first pair leaves them
        }
    }
}

// Rounds 4g to 4g + 3 of each stream's block (load_blocks), but for the first 2 * skipped_pairs.
// Fewer than 16 rounds are ever shared (SharedRounds), so skipped_pairs < 8 and only the first
// four groups can skip: the groups after them are left without a test.
// step(s, g, w0, w1) gives the sha256msg1 of stream s's oldest two groups.
template <std::size_t N, typename Step = ScheduleStep>
[[gnu::always_inline]] inline void message_group(std::array<State, N> &states, __m128i (&w)[N][4],
                                                 std::size_t g, std::size_t skipped_pairs,
                                                 const Step &step = {}) noexcept {
    const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i *>(K.data() + 4 * g));
    const bool first_pair_runs = g >= 4 || 2 * g >= skipped_pairs;
    const bool second_pair_runs = g >= 4 || 2 * g + 1 >= skipped_pairs;
    for (std::size_t s = 0; s < N; ++s) {
        if (g >= 4) {
            w[s][g % 4] = next_words_from(step(s, g, w[s][g % 4], w[s][(g + 1) % 4]),
                                          w[s][(g + 2) % 4], w[s][(g + 3) % 4]);
        }
        const __m128i words_plus_k = _mm_add_epi32(w[s][g % 4], k);
        if (first_pair_runs) {
            first_two_rounds(states[s], words_plus_k);
        }
        if (second_pair_runs) {
            second_two_rounds(states[s], words_plus_k);
        }
    }
}

// One 64-byte block of each stream, from `start`, whose first 2 * skipped_pairs rounds have
// already left the streams in `states`.
template <std::size_t N, typename Step = ScheduleStep>
[[gnu::always_inline]] inline void block_rounds(std::array<State, N> &states, __m128i (&w)[N][4],
                                                const std::array<State, N> &start,
                                                std::size_t skipped_pairs,
                                                const Step &step = {}) noexcept {
#pragma GCC unroll 16
    for (std::size_t g = 0; g < 16; ++g) {
        message_group<N>(states, w, g, skipped_pairs, step);
    }
    add_states(states, start);
}

template <std::size_t N>
[[gnu::always_inline]] inline void compress_blocks_from(
    std::array<State, N> &states, const std::array<State, N> &start,
    const std::array<const unsigned char *, N> &blocks, std::size_t skipped_pairs) noexcept {
    __m128i w[N][4];
    load_blocks<N>(states, w, blocks, skipped_pairs);
    block_rounds<N>(states, w, start, skipped_pairs);
}

template <std::size_t N>
[[gnu::always_inline]] inline void compress_blocks(
    std::array<State, N> &states, const std::array<const unsigned char *, N> &blocks) noexcept {
    const std::array<State, N> start = states;
    compress_blocks_from<N>(states, start, blocks, 0);
}

// Rounds 4g to 4g + 3 of a block that every stream shares, from its W[t] + K[t].
template <std::size_t N>
[[gnu::always_inline]] inline void scheduled_group(std::array<State, N> &states,
                                                   const std::uint32_t *kw,
                                                   std::size_t g) noexcept {
    const __m128i words_plus_k = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kw + 4 * g));
    for (std::size_t s = 0; s < N; ++s) {
        four_rounds(states[s], words_plus_k);
    }
}

// One block that every stream shares, from its W[t] + K[t]: no message schedule to work out.
template <std::size_t N>
[[gnu::always_inline]] inline void compress_scheduled_blocks(std::array<State, N> &states,
                                                             const std::uint32_t *kw) noexcept {
    const std::array<State, N> start = states;
#pragma GCC unroll 16
    for (std::size_t g = 0; g < 16; ++g) {
        scheduled_group<N>(states, kw, g);
    }
    add_states(states, start);
}

template <std::size_t N>
[[gnu::always_inline]] inline std::array<const unsigned char *, N> blocks_at(
    const unsigned char *const *tails, std::size_t b) noexcept {
    std::array<const unsigned char *, N> blocks;
    for (std::size_t s = 0; s < N; ++s) {
        blocks[s] = tails[s] + 64 * b;
    }
    return blocks;
}

// Block b of every stream's tail.
template <std::size_t N>
[[gnu::always_inline]] inline void compress_tails(std::array<State, N> &states,
                                                  const unsigned char *const *tails,
                                                  std::size_t b) noexcept {
    compress_blocks<N>(states, blocks_at<N>(tails, b));
}

template <std::size_t N>
[[gnu::always_inline]] inline void store_states(const std::array<State, N> &states,
                                                std::uint32_t (*out)[8]) noexcept {
    for (std::size_t s = 0; s < N; ++s) {
        store_state(states[s], out[s]);
    }
}

// Word 0, a, is the top lane of abef.
template <std::size_t N>
[[gnu::always_inline]] inline void store_first_words(const std::array<State, N> &states,
                                                     std::uint32_t *first) noexcept {
    for (std::size_t s = 0; s < N; ++s) {
        first[s] = static_cast<std::uint32_t>(_mm_extract_epi32(states[s].abef, 3));
    }
}

// The blocks after plan.first_block: from their precomputed schedules, or read from the tails.
template <std::size_t N>
[[gnu::always_inline]] inline void later_blocks(std::array<State, N> &streams,
                                                const SearchPlan &plan,
                                                const unsigned char *const *tails) noexcept {
    for (std::size_t b = plan.first_block + 1; b < plan.nblocks; ++b) {
        if (const std::uint32_t *kw = plan.schedule_of(b)) {
            compress_scheduled_blocks<N>(streams, kw);
        } else {
            compress_tails<N>(streams, tails, b);
        }
    }
}

// N messages of one plan: the first varying block from where its shared rounds leave it, the
// shared blocks after the last varying one from their precomputed schedules.
template <std::size_t N>
[[gnu::always_inline]] inline std::array<State, N> search_states(
    const SearchPlan &plan, const unsigned char *const *tails) noexcept {
    std::array<State, N> streams;
    if (plan.first_block == plan.nblocks) {
        streams.fill(load_state(plan.entry_state));
        return streams;
    }
    std::array<State, N> entry;
    entry.fill(load_state(plan.entry_state));
    streams.fill(load_state(plan.resume_state));
    compress_blocks_from<N>(streams, entry, blocks_at<N>(tails, plan.first_block),
                            plan.resume_rounds / 2);
    later_blocks<N>(streams, plan, tails);
    return streams;
}

// The lanes' words of the block that holds a run's digits, as the rounds read them, carried from
// one batch to the next: the last two digits are added to words that hold "00" there, one store
// per lane and group they touch; a rise of the digit before them is added to the words the same
// way, and they are read again from the tail only when more digits change. Whenever a lane's
// words change, its rounds before the word of the last two digits, beyond the plan's shared ones,
// are run again.
template <std::size_t N>
class LaneDigits {
  public:
    [[gnu::always_inline]] LaneDigits(const SearchPlan &plan, const SearchRun &run) noexcept
        : counter_(run),
          pair_offset_(run.digits_offset + run.digits - 2 - 64 * plan.first_block),
          pair_group_(pair_offset_ / 16),
          shared_pairs_(plan.resume_rounds / 2),
          skipped_pairs_(std::max(shared_pairs_, pair_offset_ / 8)),
          fixed_schedule_(fixed_schedule_steps(pair_offset_)),
          shared_resume_(load_state(plan.resume_state)) {
        if (shared_pairs_ % 2 != 0) {
            std::swap(shared_resume_.abef, shared_resume_.cdgh);  // as load_blocks leaves it
        }
        fill_pair_rows();
        if (pair_offset_ != 0) {
            fill_rise_rows();
        }
        for (std::size_t s = 0; s < N; ++s) {
            blocks_[s] = run.tails[s] + 64 * plan.first_block;
            written_pair_[s] = counter_.pair(s);
            words_[s][4] = _mm_setzero_si128();
            read_tail(s);
            derive(s);
            add_pair(s);
        }
    }

    [[gnu::always_inline]] const __m128i (&words(std::size_t s) const noexcept)[5] {
        return words_[s];
    }
    // The rounds every batch of the run skips, and lane s's state after them, as message_group
    // takes it.
    [[gnu::always_inline]] std::size_t skipped_pairs() const noexcept { return skipped_pairs_; }
    [[gnu::always_inline]] const State &resume(std::size_t s) const noexcept { return resume_[s]; }
    // Whether the first half of schedule step g (from 4) reads only words the digits' pair leaves
    // alone, and what it gives then for lane s.
    [[gnu::always_inline]] bool fixed_step(std::size_t g) const noexcept {
        return g < 7 && (fixed_schedule_ >> (g - 4) & 1) != 0;
    }
    [[gnu::always_inline]] __m128i fixed_step_words(std::size_t s, std::size_t g) const noexcept {
        return fixed_msg1_[s][g - 4];
    }

    // To the next batch's nonces.
    [[gnu::always_inline]] void advance() noexcept {
        for (std::size_t s = 0; s < N; ++s) {
            const unsigned rise = counter_.advance_telling_rise(s);
            if (rise == Counter::kWiderChange) {
                read_tail(s);
                derive(s);
            } else if (rise != Counter::kNoRise) {
                add_rise(s, rise);
                derive(s);
            }
            add_pair(s);
        }
    }

    // The last two digits of the last batch into the tails.
    [[gnu::always_inline]] void write_pairs() const noexcept {
        for (std::size_t s = 0; s < N; ++s) {
            counter_.write_pair(s);
        }
    }

  private:
    // Bit g - 4 for each schedule step g from 4 to 6 whose sha256msg1 reads groups g - 4 and
    // g - 3 of the block, neither of which holds a byte of the pair at pair_offset.
    static unsigned fixed_schedule_steps(std::size_t pair_offset) noexcept {
        const std::size_t first = pair_offset / 16;
        const std::size_t last = (pair_offset + 1) / 16;
        unsigned steps = 0;
        for (std::size_t g = 4; g < 7; ++g) {
            const auto holds_pair = [first, last](std::size_t group) {
                return group >= first && group <= last;
            };
            if (!holds_pair(g - 4) && !holds_pair(g - 3)) {
                steps |= 1u << (g - 4);
            }
        }
        return steps;
    }

    // What the digits of 0 to 99 add, in the two groups from pair_group_, to words that hold
    // "00" there: the digits' bytes cannot carry into their neighbours.
    [[gnu::always_inline]] void fill_pair_rows() noexcept {
        for (unsigned value = 0; value < 100; ++value) {
            alignas(16) std::uint32_t words[8] = {};
            for (const auto &[offset, digit] :
                 {std::pair{pair_offset_, value / 10}, std::pair{pair_offset_ + 1, value % 10}}) {
                words[offset / 4 - 4 * pair_group_] |= digit << (8 * (3 - offset % 4));
            }
            for (std::size_t i = 0; i < 2; ++i) {
                pair_rows_[value][i] =
                    _mm_load_si128(reinterpret_cast<const __m128i *>(words + 4 * i));
            }
        }
    }

    // What a rise of 0 to 9 in the digit before the last two adds to the words of its group.
    [[gnu::always_inline]] void fill_rise_rows() noexcept {
        const std::size_t offset = pair_offset_ - 1;
        for (unsigned rise = 0; rise < 10; ++rise) {
            alignas(16) std::uint32_t words[4] = {};
            words[offset / 4 % 4] = rise << (8 * (3 - offset % 4));
            rise_rows_[rise] = _mm_load_si128(reinterpret_cast<const __m128i *>(words));
        }
    }

    // Lane s's words from its tail, whose last two digits still say written_pair_[s].
    [[gnu::always_inline]] void read_tail(std::size_t s) noexcept {
        for (std::size_t g = 0; g < 4; ++g) {
            words_[s][g] = load_message_words(blocks_[s] + 16 * g);
        }
        for (std::size_t i = 0; i < 2; ++i) {
            pair_free_[s][i] =
                _mm_sub_epi32(words_[s][pair_group_ + i], pair_rows_[written_pair_[s]][i]);
        }
    }

    // The digit before the last two, risen in the tail, into lane s's words without reading the
    // tail again: a load of bytes just stored waits for the store.
    [[gnu::always_inline]] void add_rise(std::size_t s, unsigned rise) noexcept {
        const std::size_t group = (pair_offset_ - 1) / 16;
        words_[s][group] = _mm_add_epi32(words_[s][group], rise_rows_[rise]);
        if (group == pair_group_) {
            pair_free_[s][0] = _mm_add_epi32(pair_free_[s][0], rise_rows_[rise]);
        }
    }

    // What lane s's words give every batch alike: the schedule's fixed first halves and the
    // rounds from the shared ones to those that read the last two digits.
    [[gnu::always_inline]] void derive(std::size_t s) noexcept {
        for (std::size_t g = 4; g < 7; ++g) {
            fixed_msg1_[s][g - 4] = _mm_sha256msg1_epu32(words_[s][g - 4], words_[s][g - 3]);
        }
        State state = shared_resume_;
        for (std::size_t pair = shared_pairs_; pair < skipped_pairs_; ++pair) {
            const std::size_t g = pair / 2;
            const __m128i words_plus_k = _mm_add_epi32(
                words_[s][g], _mm_loadu_si128(reinterpret_cast<const __m128i *>(K.data() + 4 * g)));
            if (pair % 2 == 0) {
                first_two_rounds(state, words_plus_k);
            } else {
                second_two_rounds(state, words_plus_k);
            }
        }
        resume_[s] = state;
    }

    [[gnu::always_inline]] void add_pair(std::size_t s) noexcept {
        for (std::size_t i = 0; i < 2; ++i) {
            words_[s][pair_group_ + i] =
                _mm_add_epi32(pair_free_[s][i], pair_rows_[counter_.pair(s)][i]);
        }
    }

    using Counter = detail::RunDigits<N>;
    Counter counter_;
    const std::size_t pair_offset_;  // in the block
    const std::size_t pair_group_;
    const std::size_t shared_pairs_;
    // The pairs of rounds before the word of the last two digits: fewer than 8.
    const std::size_t skipped_pairs_;
    const unsigned fixed_schedule_;
    State shared_resume_;
    std::array<State, N> resume_;
    // A fifth group for a pair in the last one, so that both stores always have a place.
    __m128i words_[N][5];
    __m128i pair_free_[N][2];  // the pair's groups with "00" for the pair
    __m128i fixed_msg1_[N][3];
    __m128i pair_rows_[100][2];
    __m128i rise_rows_[10];
    std::array<unsigned char *, N> blocks_;
    std::array<unsigned, N> written_pair_;  // what the tails hold
};

// The lowest word 0 of N states: the top lane of abef.
template <std::size_t N>
[[gnu::always_inline]] inline std::uint32_t lowest_first_word(
    const std::array<State, N> &states) noexcept {
    __m128i lowest = states[0].abef;
    for (std::size_t s = 1; s < N; ++s) {
        lowest = _mm_min_epu32(lowest, states[s].abef);
    }
    return static_cast<std::uint32_t>(_mm_extract_epi32(lowest, 3));
}

// Batches of N messages back to back (SearchRun), the entry state, the state the shared rounds
// leave and the digits' words held across them.
template <std::size_t N>
[[gnu::always_inline]] inline void search_run(const SearchPlan &plan, SearchRun &run) noexcept {
    LaneDigits<N> digits(plan, run);
    const unsigned char *const *tails = run.tails;
    const std::size_t skipped_pairs = digits.skipped_pairs();
    std::array<State, N> entry;
    entry.fill(load_state(plan.entry_state));
    std::uint32_t lowest = UINT32_MAX;
    std::uint64_t done = 0;
    for (;;) {
        std::array<State, N> streams;
        __m128i w[N][4];
        for (std::size_t s = 0; s < N; ++s) {
            streams[s] = digits.resume(s);
            for (std::size_t g = 0; g < 4; ++g) {
                w[s][g] = digits.words(s)[g];
            }
        }
        block_rounds<N>(streams, w, entry, skipped_pairs,
                        [&digits](std::size_t s, std::size_t g, __m128i w0, __m128i w1) {
                            return digits.fixed_step(g) ? digits.fixed_step_words(s, g)
                                                        : _mm_sha256msg1_epu32(w0, w1);
                        });
        later_blocks<N>(streams, plan, tails);
        const std::uint32_t batch_lowest = lowest_first_word<N>(streams);
        lowest = std::min(lowest, batch_lowest);
        if (++done == run.batches || batch_lowest <= run.limit) {
            store_first_words<N>(streams, run.first);
            break;
        }
        digits.advance();
    }
    digits.write_pairs();
    run.done = done;
    run.lowest = lowest;
}

// N messages from one midstate, every block of each read from its tail.
template <std::size_t N>
[[gnu::always_inline]] inline void compress_batch(const std::uint32_t midstate[8],
                                                  const unsigned char *const *tails,
                                                  std::size_t nblocks,
                                                  std::uint32_t (*out)[8]) noexcept {
    std::array<State, N> streams;
    streams.fill(load_state(midstate));
    for (std::size_t b = 0; b < nblocks; ++b) {
        compress_tails<N>(streams, tails, b);
    }
    store_states<N>(streams, out);
}

template <std::size_t N>
[[gnu::always_inline]] inline void search(const SearchPlan &plan, const unsigned char *const *tails,
                                          std::uint32_t (*out)[8]) noexcept {
    store_states<N>(search_states<N>(plan, tails), out);
}

template <std::size_t N>
[[gnu::always_inline]] inline void search_first(const SearchPlan &plan,
                                                const unsigned char *const *tails,
                                                std::uint32_t *first) noexcept {
    store_first_words<N>(search_states<N>(plan, tails), first);
}

// The entry points an engine's description holds: functions of their own, not the inline
// templates above, which the compiler schedules worse when it is handed their address.
template <std::size_t N>
void compress_batch_entry(const std::uint32_t midstate[8], const unsigned char *const *tails,
                          std::size_t nblocks, std::uint32_t (*out)[8]) noexcept {
    compress_batch<N>(midstate, tails, nblocks, out);
}
template <std::size_t N>
void search_entry(const SearchPlan &plan, const unsigned char *const *tails,
                  std::uint32_t (*out)[8]) noexcept {
    search<N>(plan, tails, out);
}
template <std::size_t N>
void search_first_entry(const SearchPlan &plan, const unsigned char *const *tails,
                        std::uint32_t *first) noexcept {
    search_first<N>(plan, tails, first);
}
template <std::size_t N>
void search_run_entry(const SearchPlan &plan, SearchRun &run) noexcept {
    search_run<N>(plan, run);
}

// The engine of N interleaved streams; `single` for the one that also hashes single streams.
template <std::size_t N>
constexpr detail::Engine streams_engine(const char *name, CompressFn single = nullptr) noexcept {
    return {name,
            &detail::CpuFeatures::shani,
            N,
            single,
            compress_batch_entry<N>,
            search_entry<N>,
            search_first_entry<N>,
            search_run_entry<N>};
}

}  // namespace quorvel::sha256::shani
