// What the engine files tell the dispatcher about themselves. Only the files of this folder
// include it; the rest of the library sees engine.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nostr_crypto/sha256/engine.h"

namespace quorvel::sha256::detail {

// What the fast paths need; all false on a CPU family without detection here.
struct CpuFeatures {
    bool shani = false;
    bool avx2 = false;
    bool avx512 = false;
    bool shani_and_avx512 = false;  // for an engine that runs both at once
    bool sha2 = false;              // aarch64's SHA-256 instructions
    bool simd128 = false;           // WebAssembly's vectors
};

// The widest batch (16 AVX-512 lanes beside 3 SHA-NI streams): the self-tests and the timing
// hold this many lanes.
inline constexpr std::size_t kMaxWidth = 19;

// One engine, as its file describes it. The feature it needs is data rather than a test of its
// own: code compiled with an engine's instruction-set flags must not run before the CPU is known.
// An engine this build does not have (another CPU family's, or one whose compile probe failed)
// has only its name.
struct Engine {
    const char *name;
    bool CpuFeatures::*needs;  // nullptr: any CPU
    std::size_t width;
    CompressFn single;  // nullptr when the engine only comes in batches
    CompressBatchFn compress;
    SearchFn search;
    SearchFirstWordFn search_first;
    SearchRunFn run = nullptr;

    constexpr bool built() const noexcept { return compress != nullptr; }
};

constexpr Engine not_built(const char *name) noexcept {
    return {name, nullptr, 0, nullptr, nullptr, nullptr, nullptr};
}

// What an engine's file defines, at file scope, when this build does not have the engine.
#define QUORVEL_SHA256_NOT_BUILT(name)                                                         \
    constinit const ::quorvel::sha256::detail::Engine quorvel::sha256::detail::name##_engine = \
        ::quorvel::sha256::detail::not_built(#name)

// <name>_engine, defined by nostr_crypto/sha256/<name>.cpp.
#define QUORVEL_SHA256_ENGINE(name) extern const Engine name##_engine;
#include "nostr_crypto/sha256/engine_list.h"
#undef QUORVEL_SHA256_ENGINE

// The reference every other engine is checked against, and the fallback.
void compress_portable(std::uint32_t state[8], const unsigned char *blocks,
                       std::size_t nblocks) noexcept;

}  // namespace quorvel::sha256::detail
