// SHA-256 compression engines picked at run time for this CPU: one dependent stream for ordinary
// hashing, and batches of independent messages that share a midstate for the nonce search. What
// each engine is made of stays in this folder (detail.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quorvel::sha256 {

// Every engine of the source tree, whether this build has it or not (lib/CMakeLists.txt lists
// them), in the order that breaks ties. portable runs everywhere.
enum class Implementation {
#define QUORVEL_SHA256_ENGINE(name) name,
#include "nostr_crypto/sha256/engine_list.h"
#undef QUORVEL_SHA256_ENGINE
};
inline constexpr std::array kImplementations = {
#define QUORVEL_SHA256_ENGINE(name) Implementation::name,
#include "nostr_crypto/sha256/engine_list.h"
#undef QUORVEL_SHA256_ENGINE
};

// nblocks consecutive 64-byte blocks into state (big-endian message words, FIPS 180-4).
using CompressFn = void (*)(std::uint32_t state[8], const unsigned char *blocks,
                            std::size_t nblocks);
// `width` independent messages that share one starting midstate: message i is the nblocks
// blocks at tails[i]; out[i] receives its final state words. Exactly `width` messages per call.
using CompressBatchFn = void (*)(const std::uint32_t midstate[8], const unsigned char *const *tails,
                                 std::size_t nblocks, std::uint32_t (*out)[8]);

// The rounds of a block before its first varying word read shared words only, so every
// message leaves them with the same a and e.
struct SharedRounds {
    std::size_t count;
    std::uint32_t a[16];  // as round t < count leaves it
    std::uint32_t e[16];
};

// What every message of a nonce search shares: tails that differ only in the bytes
// [varying_offset, varying_offset + varying_len), worked out once by prepare_search().
// Plain data, so that it can live wherever its owner likes.
struct SearchPlan {
    static constexpr std::size_t kMaxScheduledBlocks = 128;

    // The whole tail, for engines that hash all of it.
    std::uint32_t midstate[8];
    std::size_t nblocks;
    // The state entering first_block, the first block that holds a varying byte.
    std::uint32_t entry_state[8];
    std::size_t first_block;
    SharedRounds shared;  // of first_block
    // The working variables a..h after the first resume_rounds rounds of first_block: the even
    // part of the shared rounds, for engines that run rounds in pairs.
    std::size_t resume_rounds;
    std::uint32_t resume_state[8];
    // W[t] + K[t] of the blocks after the last varying one, up to kMaxScheduledBlocks of them;
    // any later block is read from the tails.
    std::size_t scheduled_begin;
    std::size_t scheduled_count;
    std::uint32_t schedule[kMaxScheduledBlocks][64];

    // The precomputed schedule of `block`, or nullptr when it must be read from the tails.
    const std::uint32_t *schedule_of(std::size_t block) const noexcept {
        return block >= scheduled_begin && block - scheduled_begin < scheduled_count
                   ? schedule[block - scheduled_begin]
                   : nullptr;
    }
};

// The tail of a search message is the nblocks blocks at `tail`. A region outside the tail
// is cut back into it, and an empty one counts as one byte; neither changes a result.
void prepare_search(const std::uint32_t midstate[8], const unsigned char *tail, std::size_t nblocks,
                    std::size_t varying_offset, std::size_t varying_len, SearchPlan &plan) noexcept;

// `width` messages of one plan, each the plan's nblocks blocks at tails[i]: the final states
// that compress() would give for them from plan.midstate.
using SearchFn = void (*)(const SearchPlan &plan, const unsigned char *const *tails,
                          std::uint32_t (*out)[8]);
// The same, but only word 0 of each final state, into first[i]: the leading zero bits of a
// candidate that misses the target are all in it, and the rest of the state is then never used.
using SearchFirstWordFn = void (*)(const SearchPlan &plan, const unsigned char *const *tails,
                                   std::uint32_t *first);

// Batches of one plan run back to back inside the engine, for a plan whose varying bytes are the
// decimal digits of each lane's nonce, all of them in first_block and at least two: lane s's
// nonce grows by `advance` from one batch to the next, and the nonces stay within the digits.
struct SearchRun {
    // The lanes' tails, holding the first batch's candidates; on return, the last batch's.
    unsigned char *const *tails;
    std::size_t digits_offset;  // in each tail
    unsigned digits;
    std::uint64_t advance;
    std::uint64_t batches;  // at most, at least one
    // The run ends after the first batch with a first id word at most this.
    std::uint32_t limit;
    // What the run leaves: the batches hashed, the lowest first word of them and the first
    // words of the last one, one per lane.
    std::uint64_t done;
    std::uint32_t lowest;
    std::uint32_t *first;
};
using SearchRunFn = void (*)(const SearchPlan &plan, SearchRun &run);

struct BatchEngine {
    Implementation implementation;
    std::size_t width;
    CompressBatchFn compress;
    SearchFn search;
    SearchFirstWordFn search_first;
    SearchRunFn run;  // nullptr when the engine hashes one batch per call only
};

const char *implementation_name(Implementation) noexcept;
// Whether this build has the path at all: its CPU family and its compile probe.
bool built(Implementation) noexcept;
// The paths this CPU runs that passed their self-test, in the order of kImplementations.
std::vector<Implementation> available_implementations();
// nullptr when unavailable or when the path has no single-stream form.
CompressFn single_stream(Implementation) noexcept;
// nullopt when unavailable; portable and shani give width-1 engines.
std::optional<BatchEngine> batch(Implementation) noexcept;
// Which path compress() uses.
Implementation single_stream_implementation() noexcept;
// Through the fastest single stream.
void compress(std::uint32_t state[8], const unsigned char *blocks, std::size_t nblocks) noexcept;
// The batch engine for the search: the fastest by attempts per second, timed at the first call
// (about 4 ms per engine this CPU runs, none when only one does) unless one was forced before.
const BatchEngine &search_engine() noexcept;
// Detects and self-tests once; every other function here calls it too, so calling it early only
// moves that work out of the first hash.
void select_implementations() noexcept;
// For tests and benchmarks; false, with the choice unchanged, when unavailable.
bool force_search_engine(Implementation) noexcept;
// For benchmarks: what the timing takes of the engines `wanted` keeps, timed afresh, as on a CPU
// that has only those; the choice is unchanged.
Implementation time_search_engines(bool (*wanted)(Implementation)) noexcept;

}  // namespace quorvel::sha256
