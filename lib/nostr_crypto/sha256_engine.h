// SHA-256 compression engines picked at run time for this CPU: one dependent
// stream for ordinary hashing, and batches of independent messages that share
// a midstate for the nonce search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quorvel::sha256 {

enum class Implementation { portable, shani, shani_multi, avx512, avx2 };

// nblocks consecutive 64-byte blocks into state (big-endian message words, FIPS 180-4).
using CompressFn = void (*)(std::uint32_t state[8], const unsigned char *blocks,
                            std::size_t nblocks);
// `width` independent messages that share one starting midstate: message i is the nblocks
// blocks at tails[i]; out[i] receives its final state words. Exactly `width` messages per call.
using CompressBatchFn = void (*)(const std::uint32_t midstate[8], const unsigned char *const *tails,
                                 std::size_t nblocks, std::uint32_t (*out)[8]);

struct BatchEngine {
    Implementation implementation;
    std::size_t width;
    CompressBatchFn compress;
};

const char *implementation_name(Implementation) noexcept;
// The paths this CPU runs that passed their self-test, in declaration order.
std::vector<Implementation> available_implementations();
// nullptr when unavailable or when the path has no single-stream form.
CompressFn single_stream(Implementation) noexcept;
// nullopt when unavailable; portable and shani give width-1 engines.
std::optional<BatchEngine> batch(Implementation) noexcept;
// Which path compress() uses.
Implementation single_stream_implementation() noexcept;
// Through the fastest single stream.
void compress(std::uint32_t state[8], const unsigned char *blocks, std::size_t nblocks) noexcept;
// The fastest batch engine for the search.
const BatchEngine &search_engine() noexcept;
// Detects, self-tests and chooses once; every other function here calls it too, so calling it
// early only moves that work out of the first hash.
void select_implementations() noexcept;
// For tests and benchmarks; false, with the choice unchanged, when unavailable.
bool force_search_engine(Implementation) noexcept;

namespace detail {

inline constexpr std::size_t kShaniStreams = 2;
inline constexpr std::size_t kAvx512Lanes = 16;
inline constexpr std::size_t kAvx2Lanes = 8;

// The per-CPU paths behind the dispatch; each exists only where its compile probe passed
// (QUORVEL_HAVE_*), and only the dispatch may call it, after checking the CPU.
void compress_portable(std::uint32_t state[8], const unsigned char *blocks,
                       std::size_t nblocks) noexcept;
void compress_shani(std::uint32_t state[8], const unsigned char *blocks,
                    std::size_t nblocks) noexcept;
void compress_batch_shani_multi(const std::uint32_t midstate[8], const unsigned char *const *tails,
                                std::size_t nblocks, std::uint32_t (*out)[8]) noexcept;
void compress_batch_avx512(const std::uint32_t midstate[8], const unsigned char *const *tails,
                           std::size_t nblocks, std::uint32_t (*out)[8]) noexcept;
void compress_batch_avx2(const std::uint32_t midstate[8], const unsigned char *const *tails,
                         std::size_t nblocks, std::uint32_t (*out)[8]) noexcept;

}  // namespace detail

}  // namespace quorvel::sha256
