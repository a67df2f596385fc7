// SHA-NI streams interleaved: one stream is bound by the latency of
// sha256rnds2, a second one fills its gaps (kShaniStreams; more gained nothing
// where it was measured, see the dispatcher).
#if defined(QUORVEL_HAVE_SHANI)

#include "nostr_crypto/sha256_engine.h"
#include "nostr_crypto/sha256_shani_rounds.h"

namespace quorvel::sha256::detail {

void compress_batch_shani_multi(const std::uint32_t midstate[8], const unsigned char *const *tails,
                                std::size_t nblocks, std::uint32_t (*out)[8]) noexcept {
    constexpr std::size_t N = kShaniStreams;
    std::array<shani::State, N> streams;
    streams.fill(shani::load_state(midstate));
    for (std::size_t b = 0; b < nblocks; ++b) {
        std::array<const unsigned char *, N> blocks;
        for (std::size_t s = 0; s < N; ++s) {
            blocks[s] = tails[s] + 64 * b;
        }
        shani::compress_blocks<N>(streams, blocks);
    }
    for (std::size_t s = 0; s < N; ++s) {
        shani::store_state(streams[s], out[s]);
    }
}

}  // namespace quorvel::sha256::detail

#endif
